#include "phase_dispatch.h"
#include "fake_configuration_view.h"
#include "scripted_term_sdk.h"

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
    EXPECT_EQ(phaseCaption(3), "");
    EXPECT_EQ(phaseCaption(-1), "");
}

class EmptyAddress : public ::testing::TestWithParam<int> {};

TEST_P(EmptyAddress, ShowsTheBlankBoxAndTouchesNothingElse) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    view.address.clear();
    view.currentPhase = GetParam();
    view.log = {QStringLiteral("an earlier line")};

    btnUpdateClick(sdk, view);

    EXPECT_THAT(sdk.calls(), IsEmpty());
    EXPECT_THAT(view.journal(), ElementsAre("box: Error | Error | IP cannot be blank! "));
    EXPECT_EQ(view.currentPhase, GetParam());
    EXPECT_THAT(view.log, ElementsAre("an earlier line"));
}

INSTANTIATE_TEST_SUITE_P(InEveryPhase, EmptyAddress, ::testing::Values(0, 1, 2, 5));

TEST(PhaseDispatch, AnUnknownPhaseDoesNothing) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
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

    const QStringList& journal = view.journal();
    ASSERT_GE(journal.size(), 4);
    EXPECT_EQ(journal[0], "clear log");
    EXPECT_EQ(journal[1], "OpenNetworkLink(127.0.0.3, 4370)");
    EXPECT_EQ(journal[2], "phase: 1");
    EXPECT_EQ(journal[3], "log: Connected to 127.0.0.3");
    EXPECT_EQ(view.currentPhase, phaseUpdate);
    ASSERT_FALSE(view.log.isEmpty());
    EXPECT_EQ(view.log.first(), "Connected to 127.0.0.3");
    // The report follows at once: 1 + 5 identity lines + 10 option lines.
    EXPECT_EQ(view.log.size(), 16);
    EXPECT_TRUE(view.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(AnyNonZeroFlag, SuccessfulConnect,
                         ::testing::Values(ConnectFlag{"MinusOne", -1}, ConnectFlag{"One", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, ARefusedLinkShowsTheBoxAndLeavesAnEmptyLog) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(QStringLiteral("OpenNetworkLink"), {kComFalse, {}});
    FakeConfigurationView view(&sdk);
    view.log = {QStringLiteral("left from the last terminal")};

    btnUpdateClick(sdk, view);

    EXPECT_THAT(view.journal(), ElementsAre("clear log", "OpenNetworkLink(127.0.0.2, 4370)",
                                            "box: Error | Error | Unable to connect to 127.0.0.2"));
    EXPECT_THAT(view.log, IsEmpty());
    EXPECT_EQ(view.currentPhase, phaseConnect);
}

TEST(Connect, AnErrorFromTheLinkPropagatesAndLeavesThePhase) {
    TScriptedTermSdk sdk;
    sdk.raiseAtCall(1, QStringLiteral("127.0.0.2: connection refused"));
    FakeConfigurationView view(&sdk);

    try {
        btnUpdateClick(sdk, view);
        FAIL() << "the link's error was swallowed";
    } catch (const TTermSdkError& error) {
        EXPECT_STREQ(error.what(), "127.0.0.2: connection refused");
    }

    EXPECT_EQ(view.currentPhase, phaseConnect);
    EXPECT_THAT(view.log, IsEmpty());
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_THAT(sdk.calls(), ElementsAre("OpenNetworkLink(127.0.0.2, 4370)"));
}

TEST(Connect, AnAddressEditedAfterConnectingIsNotUsedByTheUpdate) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    btnUpdateClick(sdk, view);
    ASSERT_EQ(view.currentPhase, phaseUpdate);
    const qsizetype connectCalls = sdk.calls().size();

    view.address = QStringLiteral("127.0.0.9");
    btnUpdateClick(sdk, view);

    const QStringList updateCalls = sdk.calls().mid(connectCalls);
    EXPECT_FALSE(updateCalls.isEmpty());
    for (const QString& call : updateCalls) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("OpenNetworkLink"))) << call.toStdString();
        EXPECT_FALSE(call.contains(QStringLiteral("127.0.0.9"))) << call.toStdString();
    }
    EXPECT_EQ(view.currentPhase, phaseRestart);
}

}  // namespace
}  // namespace pairvane::test
