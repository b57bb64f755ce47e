// Connect and report through the real link, against the emulator on loopback.

#include "tests/e2e/window_on_emulator.h"
#include "tests/support/refusing_address.h"
#include "tests/support/silent_listener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

namespace pairvane::testing {
namespace {

using ConnectE2e = WindowOnEmulator;

// A good connect shows no box, turns the button to Update and fills the log with "Connected to"
// followed by the report built from the emulator's stored state: 16 lines, so the report itself is
// 15.
TEST_F(ConnectE2e, ConnectLogsTheTerminalsIdentityAndItsOptionValues) {
    const QString address = reservedAddress(0, 2);
    ASSERT_TRUE(startEmulator(address));
    enterAddress(address);

    click();

    EXPECT_TRUE(boxes_->shown.empty());
    EXPECT_EQ(caption(), QStringLiteral("Update"));
    const QStringList expected =
        QStringList{QStringLiteral("Connected to ") + address} + reportFor(storedState());
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(logLines().size(), 16);
}

TEST_F(ConnectE2e, TextsFromTheTerminalKeepEveryCharacter) {
    const QString address = reservedAddress(0, 3);
    ASSERT_TRUE(startEmulator(address));
    // The emulator is stopped so its state file can be rewritten, then started again so it reads
    // the changed identity.
    emulator_.stop();
    QJsonObject state = storedState();
    QJsonObject identity = state.value(u"identity").toObject();
    // The product name holds non-ASCII characters; the log line must show them unchanged after
    // they cross the link.
    identity.insert(QStringLiteral("productName"), QStringLiteral("Tür Ост"));
    state.insert(QStringLiteral("identity"), identity);
    QFile file(emulator_.stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(state).toJson());
    file.close();
    ASSERT_TRUE(startEmulator(address));
    enterAddress(address);

    click();

    EXPECT_TRUE(logLines().contains(QStringLiteral("Product Name: Tür Ост")))
        << logLines().join(u'|').toStdString();
}

// One way of failing to reach a terminal, with the bounds the click's duration must fall within.
struct UnreachableCase {
    const char* name;
    int host;     // of reservedAddress(0, host)
    bool silent;  // a listener that never answers, rather than a refusal
    qint64 atLeastMs;
    qint64 atMostMs;
    const char* why;  // the box's informative text
};

void PrintTo(const UnreachableCase& row, std::ostream* os) {
    *os << row.name;
}

class UnreachableTerminal : public WindowOnEmulator,
                            public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTerminal, ConnectShowsTheBoxInTimeAndLeavesTheLogEmpty) {
    const UnreachableCase& row = GetParam();
    const QString address = reservedAddress(0, row.host);
    // Either way the address is held for the test, so no terminal of anyone else can answer.
    SilentListener listener;
    RefusingAddress refusing;
    if (row.silent) {
        ASSERT_TRUE(listener.listen(QHostAddress(address), 4370)) << address.toStdString();
    } else {
        ASSERT_TRUE(refusing.reserve(QHostAddress(address), 4370))
            << address.toStdString() << ": " << refusing.errorText().toStdString();
    }
    enterAddress(address);
    // A line already in the log shows that a failed connect still clears it: the log must be empty
    // afterwards.
    window_->AddInfo(QStringLiteral("left over from an earlier terminal"));

    QElapsedTimer timer;
    timer.start();
    click();
    // click returns only once the attempt is over, so elapsed covers the whole connect.
    const qint64 elapsed = timer.elapsed();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_EQ(boxes_->shown[0], (ShownBox{MessageIcon::Error, QStringLiteral("Error"),
                                          QStringLiteral("Unable to connect to ") + address,
                                          QString::fromUtf8(row.why)}));
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
    // A refusal must be reported within a second; silence must wait out the link's 3 s limit,
    // hence 2900 to 3800 ms.
    EXPECT_GE(elapsed, row.atLeastMs);
    EXPECT_LE(elapsed, row.atMostMs);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreachableTerminal,
                         ::testing::Values(UnreachableCase{"Refused", 4, false, 0, 1000,
                                                           "Nothing is listening on port 4370 "
                                                           "there (connection refused)."},
                                           // The link gives connect and greeting 3 seconds in all.
                                           UnreachableCase{"NeverAnswers", 5, true, 2900, 3800,
                                                           "The terminal could not be reached (no "
                                                           "answer to the connection attempt)."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::testing
