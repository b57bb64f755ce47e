// The real window on the real link against the emulator, while terminals are slow, silent, busy or
// say strange things: the window stays alive, acts only on the clicks an installer meant, says why
// a link did not open, shows terminal texts without obeying them, and leaves without a word to the
// terminal. Each test has its own reserved address, on the port the window always dials.

#include "app/tests/click_and_wait.h"
#include "emulator/faults.h"
#include "tests/e2e/window_on_emulator.h"
#include "tests/support/ascii_arguments.h"
#include "tests/support/refusing_address.h"
#include "tests/support/reserved_addresses.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRadioButton>
#include <QTimer>

namespace pairvane::testing {
namespace {

class WindowAliveE2e : public WindowOnEmulator {
protected:
    // A deliberate click that returns at once, with the action still running.
    void startClick() {
        now_ += doubleClickInterval();
        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(window_->actionRunning());
    }
};

TEST_F(WindowAliveE2e, ADoubleClickOnConnectWritesNothing) {
    ASSERT_TRUE(startEmulator(reservedAddress(3, 1)));
    const QJsonObject before = storedOptions();
    enterAddress(reservedAddress(3, 1));

    now_ += doubleClickInterval();
    doubleClick(*button());
    ASSERT_TRUE(waitForAction());
    // The second click of the double-click may land after the connect: give it every chance.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitForAction());

    EXPECT_EQ(caption(), QStringLiteral("Update"));
    EXPECT_EQ(logLines().value(0), QStringLiteral("Connected to ") + reservedAddress(3, 1));
    EXPECT_TRUE(boxes_->shown.empty());
    EXPECT_EQ(changesAsked(), QStringList{}) << emulator_.log().toStdString();
    EXPECT_EQ(storedOptions(), before);
}

TEST_F(WindowAliveE2e, ClicksAndKeysQueuedDuringASlowConnectRunNothingAfterwards) {
    ASSERT_TRUE(startEmulator(reservedAddress(3, 2),
                              {QStringLiteral("--delay-ms"), QStringLiteral("100")}));
    const QJsonObject before = storedOptions();
    enterAddress(reservedAddress(3, 2));

    startClick();
    // What an impatient installer does while the report comes in: the other role, then the button
    // twice, by mouse and by key, long after the double-click interval. The role cannot change
    // while an action runs.
    auto* slave = window_->findChild<QRadioButton*>(QStringLiteral("rbtnSalve"));
    QTest::mouseClick(slave, Qt::LeftButton);
    EXPECT_FALSE(slave->isChecked());
    now_ += 10 * doubleClickInterval();
    QTest::mouseClick(button(), Qt::LeftButton);
    button()->setFocus();
    QTest::keyClick(button(), Qt::Key_Space);
    QTest::keyClick(button(), Qt::Key_Return);
    ASSERT_TRUE(waitForAction());
    now_ += 10 * doubleClickInterval();
    QCoreApplication::processEvents();
    ASSERT_FALSE(window_->actionRunning()) << "a click made during the connect ran afterwards";

    EXPECT_EQ(caption(), QStringLiteral("Update"));
    EXPECT_EQ(logLines().size(), 16);
    EXPECT_EQ(changesAsked(), QStringList{}) << emulator_.log().toStdString();
    EXPECT_EQ(storedOptions(), before);
}

TEST_F(WindowAliveE2e, AGuiThreadTimerKeepsFiringWhileAReplyIsStalled) {
    ASSERT_TRUE(startEmulator(reservedAddress(3, 3),
                              {QStringLiteral("--stall-at"), QStringLiteral("READ_INFO:1")}));
    enterAddress(reservedAddress(3, 3));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);

    startClick();
    const QDeadlineTimer second(1000);
    while (!second.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // 50 ticks in a second on an idle machine; a frozen GUI thread would give none.
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(window_->actionRunning()) << "the stalled reply was not waited for";
    ASSERT_TRUE(waitForAction());

    // The link gives up after 5 seconds and says so in the standard report; no link is pretended.
    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_EQ(boxes_->shown[0].caption, QStringLiteral("Tallygate - Pairvane"));
    EXPECT_TRUE(boxes_->shown[0].text.contains(reservedAddress(3, 3)));
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
    EXPECT_EQ(cursor_->changes,
              (QStringList{QStringLiteral("hourglass"), QStringLiteral("restore")}));
}

// A link that does not open, and what the installer reads below "Unable to connect to ".
struct ConnectFailure {
    const char* name;
    int host;                               // of reservedAddress(4, host)
    std::vector<const char*> emulatorArgs;  // no emulator at all (a refusing address) when empty
    const char* why;                        // the informative text starts so
};

void PrintTo(const ConnectFailure& row, std::ostream* os) {
    *os << row.name;
}

const ConnectFailure kConnectFailures[] = {
    {"NothingListening", 1, {}, "Nothing is listening on port 4370 there (connection refused)."},
    {"Busy",
     2,
     {"--busy"},
     "The terminal is linked to another program (BUSY: another connection holds the link)."},
    {"GreetingNeverAnswered",
     3,
     {"--stall-at", "HELLO:1"},
     "The terminal did not answer in time (no reply to HELLO within 3 seconds)."},
    {"DroppedAtTheGreeting",
     4,
     {"--drop-at", "HELLO:1"},
     "The connection was lost before the terminal answered (the connection broke during HELLO"},
};

class ConnectFailureE2e : public WindowAliveE2e,
                          public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureE2e, TheBoxSaysWhyBelowItsText) {
    const ConnectFailure& row = GetParam();
    const QString address = reservedAddress(4, row.host);
    // Held for the test either way, so no terminal of anyone else can answer there.
    RefusingAddress refusing;
    if (row.emulatorArgs.empty()) {
        ASSERT_TRUE(refusing.reserve(QHostAddress(address), 4370))
            << address.toStdString() << ": " << refusing.errorText().toStdString();
    } else {
        ASSERT_TRUE(startEmulator(address, testing::asciiArguments(row.emulatorArgs)));
    }
    enterAddress(address);

    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    const ShownBox& box = boxes_->shown[0];
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.caption, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Unable to connect to ") + address);
    EXPECT_TRUE(box.informativeText.startsWith(QString::fromUtf8(row.why)))
        << box.informativeText.toStdString();
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectFailureE2e, ::testing::ValuesIn(kConnectFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowAliveE2e, AFirmwareVersionWithALineBreakAddsOneEscapedLine) {
    ASSERT_TRUE(startEmulator(reservedAddress(3, 4)));
    emulator_.stop();
    QJsonObject state = storedState();
    QJsonObject identity = state.value(u"identity").toObject();
    identity.insert(QStringLiteral("firmwareVersion"),
                    QStringLiteral("6.60\nUpdate Tallygate Firmware Success."));
    state.insert(QStringLiteral("identity"), identity);
    QFile file(emulator_.stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(state).toJson());
    file.close();
    ASSERT_TRUE(startEmulator(reservedAddress(3, 4)));
    enterAddress(reservedAddress(3, 4));

    click();

    const QStringList lines = logLines();
    EXPECT_EQ(lines.size(), 16) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.value(1),
              QStringLiteral("Firmware Version: 6.60\\x0AUpdate Tallygate Firmware Success."));
    EXPECT_FALSE(lines.contains(QStringLiteral("Update Tallygate Firmware Success.")));
}

TEST_F(WindowAliveE2e, ClosingTheWindowSaysNothingToTheTerminal) {
    ASSERT_TRUE(startEmulator(reservedAddress(3, 5)));
    enterAddress(reservedAddress(3, 5));
    click();
    ASSERT_EQ(caption(), QStringLiteral("Update"));

    window_.reset();

    const QString log = emulatorLogOnce(QStringLiteral("connection ended"));
    ASSERT_TRUE(log.contains(QStringLiteral("connection ended"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("BYE"))) << log.toStdString();
}

}  // namespace
}  // namespace pairvane::testing
