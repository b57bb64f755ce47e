// The whole installer's round, update and restart included, against the emulator on loopback.

#include "tests/e2e/window_on_emulator.h"

namespace pairvane::testing {
namespace {

using UpdateRestartE2e = WindowOnEmulator;

// The eleven option values the update writes; only ~ACWiegand depends on the role: "0" once slave
// is chosen, "1" when the role is left alone, as the refused-write test expects.
QJsonObject profile(const QString& acWiegand) {
    return QJsonObject{
        {QStringLiteral("ExtWiegandInFmt"), QStringLiteral("26")},
        {QStringLiteral("WiegandFmt"), QStringLiteral("PEEEEEEEEEEEEOOOOOOOOOOOOP")},
        {QStringLiteral("~ExtWGInFunOn"), QStringLiteral("1")},
        {QStringLiteral("ExtWGInPulseWidth"), QStringLiteral("100")},
        {QStringLiteral("WGPulseInterval"), QStringLiteral("1000")},
        {QStringLiteral("ExtWGInBitsCount"), QStringLiteral("26")},
        {QStringLiteral("~APBFO"), QStringLiteral("1")},
        {QStringLiteral("AntiPassbackOn"), QStringLiteral("4")},
        {QStringLiteral("Encryption"), QStringLiteral("0")},
        {QStringLiteral("~ACWiegand"), acWiegand},
        {QStringLiteral("WiegandID"), QStringLiteral("0")},
    };
}

TEST_F(UpdateRestartE2e, SlaveProfileIsWrittenAndShownAfterTheRestart) {
    const QString address = reservedAddress(0, 6);
    // A one-second restart keeps the wait before reconnecting short.
    ASSERT_TRUE(startEmulator(address, {QStringLiteral("--restart-seconds"), QStringLiteral("1")}));
    // If the factory options already matched, the test could not tell whether the update wrote
    // anything.
    ASSERT_NE(storedOptions(), profile(QStringLiteral("0"))) << "factory values must differ";
    enterAddress(address);
    click();
    ASSERT_EQ(caption(), QStringLiteral("Update"));
    // The connect's own cursor changes are cleared so that only the update's hourglass and restore
    // are checked.
    cursor_->changes.clear();

    chooseSlave();
    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_EQ(boxes_->shown[0],
              (ShownBox{MessageIcon::Information, QStringLiteral("Information"),
                        QStringLiteral("Update Tallygate Firmware Success."), QString()}));
    // The first 16 lines are the connect report; the update adds four after them.
    EXPECT_EQ(logLines().mid(16),
              (QStringList{QStringLiteral("Updating..."),
                           QStringLiteral("Update Tallygate Firmware Success."), QString(),
                           QStringLiteral("Please restart terminal")}));
    EXPECT_EQ(cursor_->changes,
              (QStringList{QStringLiteral("hourglass"), QStringLiteral("restore")}));
    EXPECT_EQ(caption(), QStringLiteral("Restart"));
    EXPECT_EQ(storedOptions(), profile(QStringLiteral("0")));

    click();

    // 16 report lines plus 4 update lines put the restart's lines at index 20.
    EXPECT_EQ(logLines().mid(20), (QStringList{QStringLiteral("Terminal is restarting..."),
                                               QStringLiteral("***** Completed *****")}));
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
    // The emulator goes away while it restarts, so the next connect must wait until it listens
    // again.
    ASSERT_TRUE(emulator_.waitUntilListening());

    click();

    EXPECT_EQ(caption(), QStringLiteral("Update"));
    const QStringList report = logLines();
    // The reconnect replaces the log with a new report that must show the slave profile now
    // stored.
    EXPECT_EQ(report,
              QStringList{QStringLiteral("Connected to ") + address} + reportFor(storedState()));
    EXPECT_TRUE(report.contains(QStringLiteral("ACWiegand: 0")));
    EXPECT_TRUE(report.contains(QStringLiteral("WiegandFmt: PEEEEEEEEEEEEOOOOOOOOOOOOP")));
    // Restart and reconnect add no box; the one box is still the update's.
    EXPECT_EQ(boxes_->shown.size(), 1u);
}

TEST_F(UpdateRestartE2e, RefusedWriteFailsTheUpdateNamesTheOptionAndClosesTheLink) {
    const QString address = reservedAddress(0, 7);
    ASSERT_TRUE(startEmulator(
        address, {QStringLiteral("--reject-write"), QStringLiteral("WGPulseInterval")}));
    enterAddress(address);
    click();
    ASSERT_EQ(caption(), QStringLiteral("Update"));
    cursor_->changes.clear();

    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_EQ(boxes_->shown[0],
              (ShownBox{MessageIcon::Information, QStringLiteral("Information"),
                        QStringLiteral("Update Tallygate Firmware Failed."), QString()}));
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Update Tallygate Firmware Failed."));
    // Exactly two lines name WGPulseInterval: its report line and the single line for the refused
    // write.
    EXPECT_EQ(lines.filter(QStringLiteral("WGPulseInterval")).size(), 2)
        << "the report line and one line naming the refused write";
    // The refused write says what the terminal answered.
    EXPECT_EQ(
        lines.filter(QStringLiteral("Option not written: WGPulseInterval (REJECTED: ")).size(), 1)
        << lines.join(u'|').toStdString();
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
    EXPECT_EQ(cursor_->changes,
              (QStringList{QStringLiteral("hourglass"), QStringLiteral("restore")}));
    // Every other option was still written.
    QJsonObject expected = profile(QStringLiteral("1"));
    // The refused option is removed from both sides, so every other option must still hold its
    // profile value.
    expected.remove(QStringLiteral("WGPulseInterval"));
    QJsonObject stored = storedOptions();
    stored.remove(QStringLiteral("WGPulseInterval"));
    EXPECT_EQ(stored, expected);

    // The link was closed: the terminal saw a BYE and is enabled again, and the next click
    // connects anew.
    click();
    // The failed update closed the link, so the button shows Connect and this click starts a fresh
    // connect.
    EXPECT_EQ(logLines().value(0), QStringLiteral("Connected to ") + address);
    // The emulator's log must show, in order, the BYE, then a new HELLO after it, and a "terminal
    // enabled" after the "terminal disabled".
    QString log = emulatorLogOnce(QStringLiteral("BYE"));
    const qsizetype bye = log.indexOf(QStringLiteral("BYE"));
    ASSERT_GE(bye, 0) << log.toStdString();
    log = emulatorLogOnce(QStringLiteral("HELLO"), bye);
    EXPECT_GT(log.indexOf(QStringLiteral("HELLO"), bye), bye) << log.toStdString();
    const qsizetype disabled = log.indexOf(QStringLiteral("terminal disabled"));
    ASSERT_GE(disabled, 0) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("terminal enabled"), disabled), disabled);
}

}  // namespace
}  // namespace pairvane::testing
