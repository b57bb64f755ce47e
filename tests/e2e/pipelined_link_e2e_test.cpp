// The window on a pipelined link: against a terminal that speaks only version 1 it falls back and
// behaves as before, and a link broken in the middle of a flight leaves exactly the lines of the
// reads answered before the break.

#include "emulator/faults.h"
#include "tests/e2e/window_on_emulator.h"

namespace pairvane::testing {
namespace {

using PipelinedLinkE2e = WindowOnEmulator;

TEST_F(PipelinedLinkE2e, AVersionOneTerminalIsConnectedUpdatedAndReportedAsBefore) {
    const QString address = reservedAddress(5, 1);
    ASSERT_TRUE(startEmulator(address, {QStringLiteral("--protocol"), QStringLiteral("1")}));
    enterAddress(address);

    click();

    EXPECT_TRUE(boxes_->shown.empty());
    EXPECT_EQ(caption(), QStringLiteral("Update"));
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("Connected to ") + address} + reportFor(storedState()));
    const QString log = emulatorLogOnce(QStringLiteral("HELLO from \"pairvane\": OK"));
    EXPECT_TRUE(log.contains(QStringLiteral("HELLO from \"pairvane\": UNSUPPORTED_VERSION")))
        << log.toStdString();

    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_EQ(boxes_->shown[0].text, QStringLiteral("Update Tallygate Firmware Success."));
    EXPECT_EQ(caption(), QStringLiteral("Restart"));
    EXPECT_EQ(storedOptions().value(u"~ACWiegand").toString(), QStringLiteral("1"));
}

struct BrokenFlight {
    const char* name;
    int host;  // of its own address, in the block of these tests
    QStringList faultArgs;
    int answeredReads;   // report lines the window must show
    QString unanswered;  // the request the error must name
};

void PrintTo(const BrokenFlight& row, std::ostream* os) {
    *os << row.name;
}

class BrokenConnectFlight : public WindowOnEmulator,
                            public ::testing::WithParamInterface<BrokenFlight> {};

TEST_P(BrokenConnectFlight, LogsExactlyTheAnsweredReadsAndNamesTheFirstUnanswered) {
    const BrokenFlight& row = GetParam();
    const QString address = reservedAddress(5, row.host);
    ASSERT_TRUE(startEmulator(address, row.faultArgs));
    enterAddress(address);

    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_TRUE(boxes_->shown[0].text.contains(address)) << boxes_->shown[0].text.toStdString();
    EXPECT_TRUE(boxes_->shown[0].text.contains(row.unanswered))
        << boxes_->shown[0].text.toStdString();
    // The log keeps the record: the answered reads, then why the report stopped.
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("Connected to ") + address} +
                  reportFor(storedState()).first(row.answeredReads) +
                  QStringList{QStringLiteral("Report stopped: ") + boxes_->shown[0].text});
    EXPECT_EQ(caption(), QStringLiteral("Connect"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenConnectFlight,
    ::testing::Values(
        // HELLO and the firmware version answered, then the link drops.
        BrokenFlight{"DropAfterTheSecondReply",
                     2,
                     {QStringLiteral("--drop-at"), QStringLiteral("READ_INFO:2")},
                     1,
                     QStringLiteral("READ_INFO")},
        // All five identity reads and two option reads answered.
        BrokenFlight{"DropAtTheThirdOptionRead",
                     3,
                     {QStringLiteral("--drop-at"), QStringLiteral("READ_OPTION:3")},
                     7,
                     QStringLiteral("READ_OPTION ~ExtWGInFunOn")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::testing
