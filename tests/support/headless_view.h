#pragma once

// A window stand-in for driving the phase actions many times over: it keeps the current click's
// log and boxes only, so thousands of clicks hold no more memory than one, and it never blocks.

#include "configuration/configuration_view.h"

#include <QString>
#include <QStringList>

namespace pairvane::testing {

class HeadlessView final : public TConfigurationView {
public:
    QString address = QStringLiteral("127.0.0.1");
    bool master = true;
    int currentPhase = phaseConnect;

    QStringList log;
    QStringList boxes;  // the text of each box shown since the log was last emptied
    bool hourglass = false;

    QString addressText() const override { return address; }
    bool masterSelected() const override { return master; }
    int phase() const override { return currentPhase; }
    void setPhase(int phase) override { currentPhase = phase; }
    void clearLog() override {
        log.clear();
        boxes.clear();
    }
    void AddInfo(const QString& line) override { log.append(line); }
    void showMessage(MessageIcon /*icon*/, const QString& /*caption*/, const QString& text,
                     const QString& /*informativeText*/) override {
        boxes.append(text);
    }
    void setHourglassCursor() override { hourglass = true; }
    void restoreCursor() override { hourglass = false; }
};

}  // namespace pairvane::testing
