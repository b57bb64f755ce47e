/*
 * Tests the restart step behind the configuration button, and the restartTerminal call it rests
 * on. In the restart phase, btnUpdateClick sends RestartTerminal once and logs one outcome line.
 * It then returns the button to the connect phase, whether the terminal took the restart, refused
 * it, or the SDK threw. The fake view keeps log lines, cursor changes, SDK calls and phase changes
 * in one journal, so their order can be asserted.
 */
#include "configuration/restart_action.h"
#include "configuration/phase_dispatch.h"
#include "configuration/tests/fake_configuration_view.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pairvane::test {
namespace {

using ::testing::ElementsAre;

// The restart's outcomes: the terminal took it, refused it, or there was no link to ask on.
struct RestartCase {
    const char* name;
    // The answer scripted for RestartTerminal: a flag, an unused value and the terminal's reason.
    TScriptedTermSdk::Answer answer;
    // The exact log line expected after the restart, compared against both the journal and the
    // view's log.
    const char* outcomeLine;
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

// TakenWithOne shows that a flag of 1 counts as taken, like kComTrue. The last case shows that a
// line break in the reason is logged escaped as a backslash and n, so the outcome stays on one log
// line.
const RestartCase kRestartCases[] = {
    {"Taken", {kComTrue}, "***** Completed *****"},
    {"TakenWithOne", {1}, "***** Completed *****"},
    {"Refused",
     {kComFalse, {}, QStringLiteral("REJECTED: the door is open")},
     "Terminal not restarted (REJECTED: the door is open)"},
    {"NoLink",
     {kComFalse, {}, QStringLiteral("no link to the terminal")},
     "Terminal not restarted (no link to the terminal)"},
    {"RefusedWithALineBreak",
     {kComFalse, {}, QStringLiteral("REJECTED: busy\n***** Completed *****")},
     "Terminal not restarted (REJECTED: busy\\n***** Completed *****)"},
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, LogsWhatHappenedAndReturnsToConnect) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(QStringLiteral("RestartTerminal"), GetParam().answer);
    FakeConfigurationView view(&sdk);
    view.currentPhase = phaseRestart;
    view.log = {QStringLiteral("Please restart terminal")};

    // The view starts in the restart phase, so this one click runs only the restart and no
    // connect.
    btnUpdateClick(sdk, view);

    const QString outcome = QString::fromUtf8(GetParam().outcomeLine);
    // Fixes the order: the log line and hourglass come before the call, and the cursor is restored
    // before the phase goes back to 0.
    EXPECT_THAT(view.journal(), ElementsAre("log: Terminal is restarting...", "cursor: hourglass",
                                            "RestartTerminal(1)", "log: " + outcome,
                                            "cursor: restored", "phase: 0"));
    EXPECT_THAT(view.log,
                ElementsAre("Please restart terminal", "Terminal is restarting...", outcome));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.currentPhase, phaseConnect);
}

INSTANTIATE_TEST_SUITE_P(Answers, Restart, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RestartStep, TellsWhetherTheTerminalTookItAndWhyNot) {
    TScriptedTermSdk sdk;
    EXPECT_TRUE(restartTerminal(sdk).taken);
    sdk.setAnswer(QStringLiteral("RestartTerminal"), {kComFalse, {}, QStringLiteral("BUSY")});
    const RestartOutcome refused = restartTerminal(sdk);
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.reason, QStringLiteral("BUSY"));
}

TEST(Restart, AnErrorEndsItAndTheButtonGoesBackToConnect) {
    TScriptedTermSdk sdk;
    // Call 1 is RestartTerminal itself, so the link throws before any outcome line can be logged.
    sdk.raiseAtCall(1, QStringLiteral("127.0.0.2: connection reset"));
    FakeConfigurationView view(&sdk);
    view.currentPhase = phaseRestart;

    // The error passes through btnUpdateClick, yet the hourglass is cleared and the phase is reset
    // before it leaves.
    EXPECT_THROW(btnUpdateClick(sdk, view), TTermSdkError);

    EXPECT_THAT(view.log, ElementsAre("Terminal is restarting..."));
    EXPECT_FALSE(view.hourglass);
    EXPECT_EQ(view.currentPhase, phaseConnect);
}

TEST(Restart, TheWholeRoundThenANewConnect) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    // From a fresh view, the three clicks run connect, update and restart in turn.
    for (int click = 0; click < 3; ++click) {
        btnUpdateClick(sdk, view);
    }
    ASSERT_EQ(view.currentPhase, phaseConnect);
    ASSERT_EQ(sdk.calls().last(), "RestartTerminal(1)");
    const qsizetype roundCalls = sdk.calls().size();

    // A new address shows that the next click dials again and does not reuse the old link.
    view.address = QStringLiteral("127.0.0.5");
    btnUpdateClick(sdk, view);

    EXPECT_EQ(sdk.calls()[roundCalls], "OpenNetworkLink(127.0.0.5, 4370)");
    // No CloseLink is sent in the whole run, not even before the new connect.
    EXPECT_EQ(sdk.calls().count(QStringLiteral("CloseLink()")), 0);
    EXPECT_EQ(view.log.first(), "Connected to 127.0.0.5");
    EXPECT_EQ(view.currentPhase, phaseUpdate);
}

}  // namespace
}  // namespace pairvane::test
