#pragma once

// The real window with the real network link, its boxes and cursor recorded, next to an emulator
// child process, plus what a test needs to read the emulator's state file.

#include "app/main_window.h"
#include "app/tests/recording_seams.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QJsonObject>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace pairvane::testing {

class WindowOnEmulator : public ::testing::Test {
protected:
    WindowOnEmulator();

    // Starts the emulator on `address`:4370, the port the window always uses; `address` is one of
    // the tests' own (reservedAddress()). Call it as ASSERT_TRUE(startEmulator(...)): a test whose
    // emulator did not start must stop, not click on whatever else answers there.
    [[nodiscard]] ::testing::AssertionResult startEmulator(const QString& address,
                                                           const QStringList& extraArgs = {});

    // Types the address into the entry and clicks the button, as an installer would: a deliberate
    // click, made once the caption has shown long enough; it returns when the click's action is
    // done.
    void enterAddress(const QString& address) const;
    void click();
    void chooseSlave() const;

    QPushButton* button() const;
    // Lets the GUI thread run until the running action is done, for at most `limitMs`.
    bool waitForAction(int limitMs = 30000) const;
    // What the terminal was asked to do that changes it: any disable, write or restart, as the
    // emulator's log lines.
    QStringList changesAsked();

    QString caption() const;
    QStringList logLines() const;
    // The emulator's state file as JSON ("identity" and "options" objects).
    QJsonObject storedState() const;
    QJsonObject storedOptions() const { return storedState().value(u"options").toObject(); }
    QJsonObject storedIdentity() const { return storedState().value(u"identity").toObject(); }
    // The report lines the window must show for this state: identity first, then the options.
    static QStringList reportFor(const QJsonObject& state);
    // The emulator's event log once it holds `text` after `from`, or all of it after 5 seconds:
    // the emulator writes its log on its own time.
    QString emulatorLogOnce(const QString& text, qsizetype from = 0);

    EmulatorProcess emulator_;
    std::unique_ptr<TfrmMain> window_;
    TRecordingMessageBoxes* boxes_ = nullptr;
    TRecordingCursor* cursor_ = nullptr;
    qint64 now_ = 0;  // the window's clock: time passes only when a test says so
};

}  // namespace pairvane::testing
