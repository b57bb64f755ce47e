/*
 * Drives btnUpdateClick against the scripted SDK and the fake window, checking what was sent, what
 * the window showed and in which order. Parameterised suites cover a blank address in any phase,
 * typed addresses that are or are not whole, and both non-zero success flags. Single tests cover
 * an unknown phase and each way the connect can fail. The last test runs connect then update to
 * show the update neither redials nor reads the edited address. Journal checks depend on the fake
 * interleaving SDK calls with window events.
 */
#include "configuration/phase_dispatch.h"
#include "configuration/tests/fake_configuration_view.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pairvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PhaseCaption, NamesTheThreePhasesAndNothingElse) {
    EXPECT_EQ(phaseCaption(0), "Connect");
    EXPECT_EQ(phaseCaption(1), "Update");
    EXPECT_EQ(phaseCaption(2), "Restart");
    // Any index outside 0 to 2, on either side, gets an empty caption.
    EXPECT_EQ(phaseCaption(3), "");
    EXPECT_EQ(phaseCaption(-1), "");
}

class EmptyAddress : public ::testing::TestWithParam<int> {};

TEST_P(EmptyAddress, ShowsTheBlankBoxAndTouchesNothingElse) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    view.address.clear();
    view.currentPhase = GetParam();
    // An earlier log line is seeded so the test can show the blank check leaves the log untouched.
    view.log = {QStringLiteral("an earlier line")};

    btnUpdateClick(sdk, view);

    EXPECT_THAT(sdk.calls(), IsEmpty());
    // The trailing space belongs to the message and must match exactly.
    EXPECT_THAT(view.journal(), ElementsAre("box: Error | Error | IP cannot be blank! "));
    EXPECT_EQ(view.currentPhase, GetParam());
    EXPECT_THAT(view.log, ElementsAre("an earlier line"));
}

// 5 is a phase with no action; it still shows the box, so the blank check runs before the phase is
// looked at.
INSTANTIATE_TEST_SUITE_P(InEveryPhase, EmptyAddress, ::testing::Values(0, 1, 2, 5));

// What the entry's text may hold and what a click does with it: only a whole address is dialled.
struct TypedAddress {
    const char* name;
    const char* typed;
    const char* box;  // empty when the address is dialled
    // Lets gtest print a failing case by its name instead of as raw bytes.
    friend void PrintTo(const TypedAddress& c, std::ostream* out) { *out << c.name; }
};

// Leading zeros are accepted and dialled as typed. Any empty part gives "incomplete". A part over
// 255 or a ":port" suffix gives "not four numbers".
const TypedAddress kTypedAddresses[] = {
    {"Whole", "127.0.0.1", ""},
    {"LeadingZeros", "127.000.000.010", ""},
    {"LastPartEmpty", "127.0.0.", "The IP address \"127.0.0.\" is incomplete."},
    {"FirstPartEmpty", ".0.0.1", "The IP address \".0.0.1\" is incomplete."},
    {"MiddlePartsEmpty", "127...1", "The IP address \"127...1\" is incomplete."},
    {"OnePart", "127", "The IP address \"127\" is incomplete."},
    {"PartTooLarge", "127.0.0.256", "The IP address \"127.0.0.256\" is not four numbers 0 to 255."},
    {"WithAPort", "127.0.0.1:4370",
     "The IP address \"127.0.0.1:4370\" is not four numbers 0 to 255."},
};

class AddressAsTyped : public ::testing::TestWithParam<TypedAddress> {};

TEST_P(AddressAsTyped, IsDialledWholeOrNotAtAll) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    view.address = QString::fromUtf8(GetParam().typed);

    btnUpdateClick(sdk, view);

    const QString box = QString::fromUtf8(GetParam().box);
    if (box.isEmpty()) {
        ASSERT_FALSE(sdk.calls().isEmpty());
        EXPECT_EQ(sdk.calls().first(), "OpenNetworkLink(" + view.address + ", 4370)");
        EXPECT_TRUE(view.boxes.empty());
    } else {
        EXPECT_THAT(sdk.calls(), IsEmpty());
        EXPECT_THAT(view.journal(), ElementsAre("box: Error | Error | " + box));
        // A rejected address leaves the phase at connect.
        EXPECT_EQ(view.currentPhase, phaseConnect);
    }
}

// Each case is named by its name field, so a failure reads e.g.
// Typed/AddressAsTyped.IsDialledWholeOrNotAtAll/WithAPort.
INSTANTIATE_TEST_SUITE_P(Typed, AddressAsTyped, ::testing::ValuesIn(kTypedAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaseDispatch, AnUnknownPhaseDoesNothing) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    // Phase 3 has no action: with the valid default address, nothing is sent and nothing is
    // recorded, not even a cursor change.
    view.currentPhase = 3;

    btnUpdateClick(sdk, view);

    EXPECT_THAT(sdk.calls(), IsEmpty());
    EXPECT_THAT(view.journal(), IsEmpty());
    EXPECT_EQ(view.currentPhase, 3);
}

struct ConnectFlag {
    const char* name;
    ComBool flag;
    friend void PrintTo(const ConnectFlag& c, std::ostream* out) { *out << c.name; }
};

class SuccessfulConnect : public ::testing::TestWithParam<ConnectFlag> {};

TEST_P(SuccessfulConnect, EmptiesTheLogThenLinksLogsAndReports) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(QStringLiteral("OpenNetworkLink"), {GetParam().flag, {}});
    FakeConfigurationView view(&sdk);
    view.address = QStringLiteral("127.0.0.3");
    view.log = {QStringLiteral("left from the last terminal")};

    btnUpdateClick(sdk, view);

    // The report's reads go in one flight behind the opening; the window shows nothing of it
    // before the link is known to be open.
    const QStringList& journal = view.journal();
    // At least 20 entries, since indices up to 19 are read.
    ASSERT_GE(journal.size(), 20);
    EXPECT_EQ(journal[0], "clear log");
    EXPECT_EQ(journal[1], "cursor: hourglass");
    EXPECT_EQ(journal[2], "OpenNetworkLink(127.0.0.3, 4370)");
    EXPECT_EQ(journal[3], "ReadFirmwareVersion(1)");
    // Positions 3 to 17 are the fifteen report reads, from the firmware version to WiegandID.
    EXPECT_EQ(journal[17], "ReadOption(1, WiegandID)");
    EXPECT_EQ(journal[18], "phase: 1");
    EXPECT_EQ(journal[19], "log: Connected to 127.0.0.3");
    EXPECT_EQ(journal.last(), "cursor: restored");
    // flights() holds a single batch of 15, matching the fifteen reads at journal positions 3 to
    // 17.
    EXPECT_EQ(sdk.flights(), (std::vector<std::size_t>{15}));
    EXPECT_EQ(view.currentPhase, phaseUpdate);
    ASSERT_FALSE(view.log.isEmpty());
    EXPECT_EQ(view.log.first(), "Connected to 127.0.0.3");
    // The report follows at once: 1 + 5 identity lines + 10 option lines.
    EXPECT_EQ(view.log.size(), 16);
    EXPECT_TRUE(view.boxes.empty());
}

// Both -1 and 1 count as an open link.
INSTANTIATE_TEST_SUITE_P(AnyNonZeroFlag, SuccessfulConnect,
                         ::testing::Values(ConnectFlag{"MinusOne", -1}, ConnectFlag{"One", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, ARefusedLinkShowsTheBoxWithTheLinksReasonAndLeavesAnEmptyLog) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(
        QStringLiteral("OpenNetworkLink"),
        {kComFalse, {}, QStringLiteral("The terminal is linked to another program (BUSY).")});
    FakeConfigurationView view(&sdk);
    view.log = {QStringLiteral("left from the last terminal")};

    btnUpdateClick(sdk, view);

    // The cursor is back before the box, which waits for the installer.
    EXPECT_THAT(view.journal(), ElementsAre("clear log", "cursor: hourglass",
                                            "OpenNetworkLink(127.0.0.2, 4370)", "cursor: restored",
                                            "box: Error | Error | Unable to connect to 127.0.0.2"));
    // The link's reason reaches the box only as its informative text, not the journal line.
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].informativeText,
              QStringLiteral("The terminal is linked to another program (BUSY)."));
    // The log, cleared at the start, stays empty because a refused link logs nothing.
    EXPECT_THAT(view.log, IsEmpty());
    EXPECT_EQ(view.currentPhase, phaseConnect);
}

TEST(Connect, AnErrorDuringTheReportKeepsTheLinesReadAndGoesBackToConnect) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, QStringLiteral("6.60")});
    // Call 1 opens the link, 2 and 3 read the firmware version and the product name.
    sdk.raiseAtCall(3, QStringLiteral("Terminal 127.0.0.2: the connection broke"));
    FakeConfigurationView view(&sdk);

    // The SDK error leaves btnUpdateClick as TTermSdkError, yet the lines logged before the break
    // remain.
    EXPECT_THROW(btnUpdateClick(sdk, view), TTermSdkError);

    EXPECT_THAT(view.log, ElementsAre("Connected to 127.0.0.2", "Firmware Version: 6.60"));
    EXPECT_EQ(view.currentPhase, phaseConnect);
    // The cursor is restored even though the click threw.
    EXPECT_FALSE(view.hourglass);
}

TEST(Connect, AnErrorFromTheLinkPropagatesAndLeavesThePhase) {
    TScriptedTermSdk sdk;
    sdk.raiseAtCall(1, QStringLiteral("127.0.0.2: connection refused"));
    FakeConfigurationView view(&sdk);

    try {
        btnUpdateClick(sdk, view);
        // Reaching here means btnUpdateClick returned normally after the raise.
        FAIL() << "the link's error was swallowed";
    } catch (const TTermSdkError& error) {
        // The SDK's message passes through unchanged.
        EXPECT_STREQ(error.what(), "127.0.0.2: connection refused");
    }

    EXPECT_EQ(view.currentPhase, phaseConnect);
    EXPECT_THAT(view.log, IsEmpty());
    EXPECT_TRUE(view.boxes.empty());
    // Only the open was sent; nothing follows a link that raised.
    EXPECT_THAT(sdk.calls(), ElementsAre("OpenNetworkLink(127.0.0.2, 4370)"));
}

TEST(Connect, AnAddressEditedAfterConnectingIsNotUsedByTheUpdate) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    // The default address connects and moves the window to update.
    btnUpdateClick(sdk, view);
    ASSERT_EQ(view.currentPhase, phaseUpdate);
    // The connect's call count splits what the second click sends from what the first one sent.
    const qsizetype connectCalls = sdk.calls().size();

    view.address = QStringLiteral("127.0.0.9");
    btnUpdateClick(sdk, view);

    const QStringList updateCalls = sdk.calls().mid(connectCalls);
    EXPECT_FALSE(updateCalls.isEmpty());
    for (const QString& call : updateCalls) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("OpenNetworkLink"))) << call.toStdString();
        // No redial is made, and the edited address appears in no call of the update.
        EXPECT_FALSE(call.contains(QStringLiteral("127.0.0.9"))) << call.toStdString();
    }
    // A completed update moves on to restart.
    EXPECT_EQ(view.currentPhase, phaseRestart);
}

}  // namespace
}  // namespace pairvane::test
