#include "fake_configuration_view.h"
#include "phase_dispatch.h"
#include "scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pairvane::test {
namespace {

using ::testing::ElementsAre;

class Restart : public ::testing::TestWithParam<ComBool> {};

TEST_P(Restart, LogsAsksAndReturnsToConnectWhateverTheAnswer) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(QStringLiteral("RestartTerminal"), {GetParam(), {}});
    FakeConfigurationView view(&sdk);
    view.currentPhase = phaseRestart;
    view.log = {QStringLiteral("Please restart terminal")};

    btnUpdateClick(sdk, view);

    EXPECT_THAT(view.journal(), ElementsAre("log: Terminal is restarting...", "RestartTerminal(1)",
                                            "log: ***** Completed *****", "phase: 0"));
    EXPECT_THAT(view.log, ElementsAre("Please restart terminal", "Terminal is restarting...",
                                      "***** Completed *****"));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.currentPhase, phaseConnect);
}

INSTANTIATE_TEST_SUITE_P(Answers, Restart, ::testing::Values(kComTrue, 1, kComFalse));

TEST(Restart, AnErrorLeavesTheButtonOnRestart) {
    TScriptedTermSdk sdk;
    sdk.raiseAtCall(1, QStringLiteral("127.0.0.2: connection reset"));
    FakeConfigurationView view(&sdk);
    view.currentPhase = phaseRestart;

    EXPECT_THROW(btnUpdateClick(sdk, view), TTermSdkError);

    EXPECT_THAT(view.log, ElementsAre("Terminal is restarting..."));
    EXPECT_EQ(view.currentPhase, phaseRestart);
}

TEST(Restart, TheWholeRoundThenANewConnect) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    for (int click = 0; click < 3; ++click) {
        btnUpdateClick(sdk, view);
    }
    ASSERT_EQ(view.currentPhase, phaseConnect);
    ASSERT_EQ(sdk.calls().last(), "RestartTerminal(1)");
    const qsizetype roundCalls = sdk.calls().size();

    view.address = QStringLiteral("127.0.0.5");
    btnUpdateClick(sdk, view);

    EXPECT_EQ(sdk.calls()[roundCalls], "OpenNetworkLink(127.0.0.5, 4370)");
    EXPECT_EQ(sdk.calls().count(QStringLiteral("CloseLink()")), 0);
    EXPECT_EQ(view.log.first(), "Connected to 127.0.0.5");
    EXPECT_EQ(view.currentPhase, phaseUpdate);
}

}  // namespace
}  // namespace pairvane::test
