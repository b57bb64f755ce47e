#pragma once

// A stand-in for the main window that remembers everything the phase actions did to it. With the
// scripted SDK attached, its journal interleaves the SDK calls with the window's events in the
// order they happened, so a test can check e.g. that a box was shown before the terminal was
// enabled again.

#include "configuration/configuration_view.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace pairvane::test {

struct ShownBox {
    MessageIcon icon;
    QString caption;
    QString text;
    bool hourglassWhileShown;
    QString informativeText;
};

class FakeConfigurationView : public TConfigurationView {
public:
    explicit FakeConfigurationView(const TScriptedTermSdk* sdk = nullptr) : sdk_(sdk) {}

    // What the installer has entered; tests change these between clicks.
    QString address = QStringLiteral("127.0.0.2");
    bool master = true;
    int currentPhase = phaseConnect;
    // When this SDK call is seen, the role flips, as if the installer clicked the other radio
    // button at that very moment.
    QString flipRoleAfterCall;

    QStringList log;
    std::vector<ShownBox> boxes;
    bool hourglass = false;

    // SDK calls verbatim; window events as "log: ...", "box: ...", "cursor: ...", "phase: ...".
    const QStringList& journal();

    QString addressText() const override { return address; }
    bool masterSelected() const override;
    int phase() const override { return currentPhase; }
    void setPhase(int phase) override;
    void clearLog() override;
    void AddInfo(const QString& line) override;
    void showMessage(MessageIcon icon, const QString& caption, const QString& text,
                     const QString& informativeText) override;
    void setHourglassCursor() override;
    void restoreCursor() override;

private:
    void record(const QString& event);
    void catchUpWithSdk();

    const TScriptedTermSdk* sdk_;
    qsizetype sdkCallsSeen_ = 0;
    QStringList journal_;
};

QString iconName(MessageIcon icon);

}  // namespace pairvane::test
