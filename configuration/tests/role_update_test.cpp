/*
 * Tests the update step: a click in the update phase disables the terminal, writes one fixed
 * eleven-option profile, and enables it again. Only the ~ACWiegand value depends on the master or
 * slave role, and that role is read once, when the writes start. On success an information box is
 * shown while the hourglass is still set, the restart prompt is logged and the phase moves to
 * restart. If any write is refused, the step logs one line per refused option, announces failure,
 * closes the link and returns to connect. SDK errors pass on after the enable is attempted and the
 * cursor is restored.
 */
#include "configuration/role_update.h"
#include "configuration/phase_dispatch.h"
#include "configuration/tests/fake_configuration_view.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pairvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The journal form of the disable call; kEnable below is the matching enable, with -1 as its
// second argument.
const QString kDisable = QStringLiteral("SetTerminalEnabled(1, 0)");
const QString kEnable = QStringLiteral("SetTerminalEnabled(1, -1)");
// The message used both in the information box and in the log, once for success and once for
// failure.
const QString kSuccess = QStringLiteral("Update Tallygate Firmware Success.");
const QString kFailure = QStringLiteral("Update Tallygate Firmware Failed.");

// The option names in the same order as profileWrites. The EveryWrite case relies on that order,
// because refused lines are logged in write order.
const QStringList kOptionNames = {
    QStringLiteral("ExtWiegandInFmt"), QStringLiteral("WiegandFmt"),
    QStringLiteral("~ExtWGInFunOn"),   QStringLiteral("ExtWGInPulseWidth"),
    QStringLiteral("WGPulseInterval"), QStringLiteral("ExtWGInBitsCount"),
    QStringLiteral("~APBFO"),          QStringLiteral("AntiPassbackOn"),
    QStringLiteral("Encryption"),      QStringLiteral("~ACWiegand"),
    QStringLiteral("WiegandID"),
};

// Builds the expected WriteOption calls in order. Only ~ACWiegand varies: "1" for master and "0"
// for slave, as the role cases and writeRoleProfile(Role::Slave) show.
QStringList profileWrites(const QString& acWiegand) {
    return {
        QStringLiteral("WriteOption(1, ExtWiegandInFmt, 26)"),
        QStringLiteral("WriteOption(1, WiegandFmt, PEEEEEEEEEEEEOOOOOOOOOOOOP)"),
        QStringLiteral("WriteOption(1, ~ExtWGInFunOn, 1)"),
        QStringLiteral("WriteOption(1, ExtWGInPulseWidth, 100)"),
        QStringLiteral("WriteOption(1, WGPulseInterval, 1000)"),
        QStringLiteral("WriteOption(1, ExtWGInBitsCount, 26)"),
        QStringLiteral("WriteOption(1, ~APBFO, 1)"),
        QStringLiteral("WriteOption(1, AntiPassbackOn, 4)"),
        QStringLiteral("WriteOption(1, Encryption, 0)"),
        QStringLiteral("WriteOption(1, ~ACWiegand, ") + acWiegand + u')',
        QStringLiteral("WriteOption(1, WiegandID, 0)"),
    };
}

// The profile a default view writes, since LinkedSession's unchanged view yields exactly these
// calls.
const QStringList kMasterWrites = profileWrites(QStringLiteral("1"));

// A session already past a successful connect, with the button on "Update".
struct LinkedSession {
    TScriptedTermSdk sdk;
    FakeConfigurationView view{&sdk};
    // Setting the phase directly skips the connect click, so call 1 of the SDK is the disable and
    // call numbers in the error cases count from it.
    LinkedSession() { view.currentPhase = phaseUpdate; }
    void click() { btnUpdateClick(sdk, view); }
};

struct RoleCase {
    const char* name;
    // The role set before the connect click.
    bool masterAtConnect;
    // The role set before the update click. The cases show this one decides ~ACWiegand, not the
    // role at connect.
    bool masterAtUpdate;
    // The expected ~ACWiegand value, "1" or "0".
    const char* acWiegand;
    friend void PrintTo(const RoleCase& c, std::ostream* out) { *out << c.name; }
};

class RoleAtTheClick : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RoleAtTheClick, DisablesWritesTheProfileAndEnables) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);
    view.master = GetParam().masterAtConnect;
    btnUpdateClick(sdk, view);
    ASSERT_EQ(view.currentPhase, phaseUpdate);
    // Marks where the update's calls begin, so mid() below leaves out the connect's calls.
    const qsizetype connectCalls = sdk.calls().size();

    view.master = GetParam().masterAtUpdate;
    btnUpdateClick(sdk, view);

    EXPECT_THAT(sdk.calls().mid(connectCalls),
                ElementsAreArray(QStringList{kDisable} +
                                 profileWrites(QString::fromLatin1(GetParam().acWiegand)) +
                                 QStringList{kEnable}));
}

INSTANTIATE_TEST_SUITE_P(Roles, RoleAtTheClick,
                         ::testing::Values(RoleCase{"Master", true, true, "1"},
                                           RoleCase{"SlaveChosenAfterConnecting", true, false, "0"},
                                           RoleCase{"MasterChosenAfterConnecting", false, true,
                                                    "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The role is read once, when the flight of the disable and the writes starts: a change made while
// the profile is being written waits for the next update, and never splits one profile between two
// roles.
TEST(RoleAtTheWrite, IsTheOneSelectedWhenTheWritingStarts) {
    // Each starting role is flipped either right after the disable or right after the Encryption
    // write. Encryption is the ninth write, just before ~ACWiegand, so the second flip lands as
    // late as it can.
    for (const bool masterAtClick : {true, false}) {
        SCOPED_TRACE(masterAtClick ? "Master at the click" : "Slave at the click");
        for (const QString& flipAfter :
             {kDisable, QStringLiteral("WriteOption(1, Encryption, 0)")}) {
            SCOPED_TRACE(flipAfter.toStdString());
            LinkedSession session;
            session.view.master = masterAtClick;
            // The fake view flips its role once the named SDK call has been made, so the flip
            // happens partway through the same click.
            session.view.flipRoleAfterCall = flipAfter;

            session.click();

            // The profile must still follow the role at the click: the flip waits for the next
            // update.
            const bool masterWritten = masterAtClick;
            // 13 calls means the disable, eleven writes and the enable. Index 10 is the tenth
            // write, ~ACWiegand.
            ASSERT_EQ(session.sdk.calls().size(), 13);
            EXPECT_EQ(session.sdk.calls()[10], QStringLiteral("WriteOption(1, ~ACWiegand, ") +
                                                   (masterWritten ? u'1' : u'0') + u')');
        }
    }
}

// A refused write names the option and what the terminal answered, on one line.
struct RefusalLine {
    const char* name;
    // The option whose WriteOption is scripted to be refused.
    const char* option;
    // The terminal's answer for that refusal, which may be empty.
    const char* reason;
    // The exact log line expected for the refusal.
    const char* line;
    friend void PrintTo(const RefusalLine& c, std::ostream* out) { *out << c.name; }
};

// NoReason shows that an empty reason drops the parentheses altogether. The last case shows a line
// break escaped, so the reason cannot add a success line of its own.
const RefusalLine kRefusalLines[] = {
    {"Rejected", "WGPulseInterval", "REJECTED: value must be 1 to 65535",
     "Option not written: WGPulseInterval (REJECTED: value must be 1 to 65535)"},
    {"NotFound", "~APBFO", "NOT_FOUND", "Option not written: ~APBFO (NOT_FOUND)"},
    {"NoLink", "WiegandID", "no link to the terminal",
     "Option not written: WiegandID (no link to the terminal)"},
    {"NoReason", "Encryption", "", "Option not written: Encryption"},
    {"ReasonWithALineBreak", "WiegandFmt", "REJECTED: no\nUpdate Tallygate Firmware Success.",
     "Option not written: WiegandFmt (REJECTED: no\\nUpdate Tallygate Firmware Success.)"},
};

class RefusedWrite : public ::testing::TestWithParam<RefusalLine> {};

TEST_P(RefusedWrite, IsLoggedWithTheTerminalsAnswer) {
    LinkedSession session;
    const QString option = QString::fromUtf8(GetParam().option);
    // The option-specific answer refuses just this one write; the other ten are answered by
    // default.
    session.sdk.setOptionAnswer(QStringLiteral("WriteOption"), option,
                                {kComFalse, {}, QString::fromUtf8(GetParam().reason)});

    session.click();

    // One refusal is enough for the failure message; no success line or restart prompt appears.
    EXPECT_THAT(session.view.log,
                ElementsAre("Updating...", QString::fromUtf8(GetParam().line), kFailure));
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedWrite, ::testing::ValuesIn(kRefusalLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteRoleProfile, ReturnsTheRefusedWritesInOrderWithTheirReasons) {
    TScriptedTermSdk sdk;
    sdk.setOptionAnswer(QStringLiteral("WriteOption"), QStringLiteral("WiegandFmt"),
                        {kComFalse, {}, QStringLiteral("REJECTED")});
    sdk.setOptionAnswer(QStringLiteral("WriteOption"), QStringLiteral("WiegandID"),
                        {kComFalse, {}, QStringLiteral("NOT_READY")});

    // Called alone, writeRoleProfile makes only the slave profile's writes, with no disable or
    // enable around them. It keeps writing after a refusal.
    const ProfileWriteResult result = writeRoleProfile(sdk, Role::Slave);

    EXPECT_EQ(sdk.calls(), profileWrites(QStringLiteral("0")));
    EXPECT_FALSE(result.written());
    // notWritten keeps the refusals in call order: WiegandFmt, the second write, before WiegandID,
    // the last one.
    EXPECT_EQ(result.notWritten, (std::vector<pairvane::RefusedWrite>{{"WiegandFmt", "REJECTED"},
                                                                      {"WiegandID", "NOT_READY"}}));
}

class SuccessfulUpdate : public ::testing::TestWithParam<ComBool> {};

TEST_P(SuccessfulUpdate, AnnouncesWhileStillBusyThenEnablesAndMovesToRestart) {
    LinkedSession session;
    // Every WriteOption is answered with the parameter's flag, so the test checks that any
    // non-zero flag counts as written.
    session.sdk.setAnswer(QStringLiteral("WriteOption"), {GetParam(), {}});

    session.click();

    // The box comes before the log lines, and a blank log line separates the success message from
    // the restart prompt. The enable is sent after both are logged, and phase 2 is restart.
    EXPECT_THAT(session.view.journal(),
                ElementsAreArray(QStringList{QStringLiteral("log: Updating..."),
                                             QStringLiteral("cursor: hourglass"), kDisable} +
                                 kMasterWrites +
                                 QStringList{
                                     QStringLiteral("box: Information | Information | ") + kSuccess,
                                     QStringLiteral("log: ") + kSuccess,
                                     QStringLiteral("log: "),
                                     QStringLiteral("log: Please restart terminal"),
                                     kEnable,
                                     QStringLiteral("cursor: restored"),
                                     QStringLiteral("phase: 2"),
                                 }));
    ASSERT_EQ(session.view.boxes.size(), 1u);
    // The box was shown while the hourglass was still on; it is cleared only after the enable.
    EXPECT_TRUE(session.view.boxes[0].hourglassWhileShown);
    EXPECT_FALSE(session.view.hourglass);
    EXPECT_EQ(session.view.currentPhase, phaseRestart);
}

// kComTrue and 1 both have to count as success.
INSTANTIATE_TEST_SUITE_P(AnyNonZeroFlag, SuccessfulUpdate, ::testing::Values(kComTrue, 1));

struct FailureCase {
    const char* name;
    QStringList refused;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class FailedUpdate : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedUpdate, WritesEverythingNamesTheRefusedOptionsAndClosesTheLink) {
    LinkedSession session;
    // Each listed option is refused without a reason, so its log line has no parentheses.
    for (const QString& option : GetParam().refused) {
        session.sdk.setOptionAnswer(QStringLiteral("WriteOption"), option, {kComFalse, {}});
    }

    session.click();

    QStringList refusedLines;
    for (const QString& option : GetParam().refused) {
        refusedLines.append(QStringLiteral("log: Option not written: ") + option);
    }
    // All eleven writes are still made. The refused lines follow them in write order, then come
    // the box and the failure log. The enable is sent before CloseLink, and the phase ends at 0,
    // connect.
    EXPECT_THAT(session.view.journal(),
                ElementsAreArray(QStringList{QStringLiteral("log: Updating..."),
                                             QStringLiteral("cursor: hourglass"), kDisable} +
                                 kMasterWrites + refusedLines +
                                 QStringList{
                                     QStringLiteral("box: Information | Information | ") + kFailure,
                                     QStringLiteral("log: ") + kFailure,
                                     kEnable,
                                     QStringLiteral("CloseLink()"),
                                     QStringLiteral("cursor: restored"),
                                     QStringLiteral("phase: 0"),
                                 }));
    EXPECT_FALSE(session.view.hourglass);
    EXPECT_EQ(session.view.currentPhase, phaseConnect);
}

// Covers the last write, a middle one, two at once, and all eleven.
INSTANTIATE_TEST_SUITE_P(Refusals, FailedUpdate,
                         ::testing::Values(FailureCase{"TheLastWrite",
                                                       {QStringLiteral("WiegandID")}},
                                           FailureCase{"AMiddleWrite", {QStringLiteral("~APBFO")}},
                                           FailureCase{"TwoWrites",
                                                       {QStringLiteral("ExtWiegandInFmt"),
                                                        QStringLiteral("Encryption")}},
                                           FailureCase{"EveryWrite", kOptionNames}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailedUpdate, TheNextClickConnectsAnew) {
    LinkedSession session;
    session.sdk.setOptionAnswer(QStringLiteral("WriteOption"), QStringLiteral("~APBFO"),
                                {kComFalse, {}});
    // After a failed update the link is closed, and CloseLink is the last call.
    session.click();
    ASSERT_EQ(session.sdk.calls().last(), "CloseLink()");
    const qsizetype updateCalls = session.sdk.calls().size();

    session.view.address = QStringLiteral("127.0.0.4");
    session.click();

    ASSERT_GT(session.sdk.calls().size(), updateCalls);
    // The next click opens a new link to the new address, as a connect would, instead of running
    // the update again.
    EXPECT_EQ(session.sdk.calls()[updateCalls], "OpenNetworkLink(127.0.0.4, 4370)");
    EXPECT_EQ(session.view.log.first(), "Connected to 127.0.0.4");
    EXPECT_EQ(session.view.currentPhase, phaseUpdate);
}

struct ErrorCase {
    const char* name;
    // Arms the scripted SDK before the click: it chooses which numbered call throws and which
    // answers are refused.
    std::function<void(TScriptedTermSdk&)> script;
    // The complete call list for the click, including the call that threw.
    QStringList expectedCalls;
    // The complete log the view should hold afterwards.
    QStringList expectedLog;
    friend void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }
};

class ErrorDuringUpdate : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorDuringUpdate, RestoresTheCursorTriesToEnableAndPassesTheErrorOn) {
    LinkedSession session;
    GetParam().script(session.sdk);

    try {
        session.click();
        // Reaching this line means btnUpdateClick returned normally, which counts as a failure.
        FAIL() << "the link's error was swallowed";
    } catch (const TTermSdkError& error) {
        // The error that passes on is the first one raised, with its message unchanged.
        EXPECT_STREQ(error.what(), "127.0.0.2: connection reset");
    }

    EXPECT_THAT(session.sdk.calls(), ElementsAreArray(GetParam().expectedCalls));
    EXPECT_THAT(session.view.log, ElementsAreArray(GetParam().expectedLog));
    EXPECT_FALSE(session.view.hourglass);
    // The link is gone with the error: the button offers a new connect, not an update of nothing.
    const QStringList journal = session.view.journal();
    // The last two journal entries show that the cursor is restored before the phase returns to 0.
    EXPECT_THAT(journal.mid(journal.size() - 2), ElementsAre("cursor: restored", "phase: 0"));
    EXPECT_EQ(session.view.currentPhase, phaseConnect);
}

const QString kReset = QStringLiteral("127.0.0.2: connection reset");

// Call numbers count from 1 with the disable. Call 6 is the fifth write, call 13 the enable after
// eleven writes, and call 14 the CloseLink after a failure. A call that throws still appears in
// the call list.
INSTANTIATE_TEST_SUITE_P(
    Points, ErrorDuringUpdate,
    ::testing::Values(
        ErrorCase{"AtTheDisable",
                  [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(1, kReset); },
                  {kDisable, kEnable},
                  {QStringLiteral("Updating...")}},
        ErrorCase{"AtWriteFive",
                  [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(6, kReset); },
                  QStringList{kDisable} + kMasterWrites.mid(0, 5) + QStringList{kEnable},
                  {QStringLiteral("Updating...")}},
        ErrorCase{"AtWriteFiveWithTheEnableRaisingToo",
                  [](TScriptedTermSdk& sdk) {
                      // The enable that follows the failed fifth write, call 7, is the one that
                      // throws here.
                      sdk.raiseAtCall(6, kReset);
                      // A second error from the enable does not replace the first: the test still
                      // expects the connection-reset message.
                      sdk.raiseAtCall(7, QStringLiteral("127.0.0.2: not connected"));
                  },
                  QStringList{kDisable} + kMasterWrites.mid(0, 5) + QStringList{kEnable},
                  {QStringLiteral("Updating...")}},
        ErrorCase{"AtTheEnableAfterSuccess",
                  [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(13, kReset); },
                  QStringList{kDisable} + kMasterWrites + QStringList{kEnable},
                  {QStringLiteral("Updating..."), kSuccess, QString(),
                   QStringLiteral("Please restart terminal")}},
        ErrorCase{"AtTheCloseAfterFailure",
                  [](TScriptedTermSdk& sdk) {
                      // Refusing the last write sends the click down the failure path, so the
                      // CloseLink becomes call 14.
                      sdk.setOptionAnswer(QStringLiteral("WriteOption"),
                                          QStringLiteral("WiegandID"), {kComFalse, {}});
                      // Here the close after the failure throws. The refused line and the failure
                      // message are logged first.
                      sdk.raiseAtCall(14, kReset);
                  },
                  QStringList{kDisable} + kMasterWrites +
                      QStringList{kEnable, QStringLiteral("CloseLink()")},
                  {QStringLiteral("Updating..."), QStringLiteral("Option not written: WiegandID"),
                   kFailure}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::test
