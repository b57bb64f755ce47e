// The window's three actions as values, each step run on the scripted SDK double: what the window
// shows when a click starts, what the step sends, and what the window shows of its result.

#include "configuration/window_steps.h"
#include "configuration/tests/drawn.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pairvane::test {

using namespace Qt::StringLiterals;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Script = std::function<void(TScriptedTermSdk&)>;

// The double answers in place of a terminal: nothing is dialled.
const QString kAddress = QStringLiteral("127.0.0.3");
// Raised by the double wherever a link is made to break; it has no control characters, so its
// one-line form in the log and its text in the error report are the same.
const QString kBroken = QStringLiteral("Terminal 127.0.0.3: the connection broke");
// The first call of every update, recorded by the double whatever it answers.
const QString kDisable = QStringLiteral("SetTerminalEnabled(1, 0)");
// The call made after the writes in every update whose link held; it is the first call after the
// twelfth.
const QString kEnable = QStringLiteral("SetTerminalEnabled(1, -1)");
// These must match, character for character, the texts window_steps.cpp puts in the outcome box
// and the log.
const QString kSuccess = QStringLiteral("Update Tallygate Firmware Success.");
const QString kFailure = QStringLiteral("Update Tallygate Firmware Failed.");

// Builds the expected drawing of a run of log lines, since drawn() writes each LogLine as "log: "
// and its text; an empty list gives an empty list, as when no report line was read.
QStringList logged(const QStringList& texts) {
    QStringList lines;
    for (const QString& text : texts) {
        lines.append(QStringLiteral("log: ") + text);
    }
    return lines;
}

// --- The address typed --------------------------------------------------------------------------

struct TypedAddress {
    const char* name;
    QString typed;
    QString box;  // empty when the address is dialled
    // Prints only the case name, so a failing instance is reported by name rather than by the
    // struct's bytes.
    friend void PrintTo(const TypedAddress& c, std::ostream* out) { *out << c.name; }
};

const TypedAddress kTypedAddresses[] = {
    {"Blank", QString(), QStringLiteral("box: Error | Error | IP cannot be blank! ")},
    {"Whole", QStringLiteral("127.0.0.1"), QString()},
    {"LeadingZeros", QStringLiteral("127.000.000.010"), QString()},
    {"LastPartEmpty", QStringLiteral("127.0.0."),
     QStringLiteral("box: Error | Error | The IP address \"127.0.0.\" is incomplete.")},
    {"FirstPartEmpty", QStringLiteral(".0.0.1"),
     QStringLiteral("box: Error | Error | The IP address \".0.0.1\" is incomplete.")},
    {"MiddlePartsEmpty", QStringLiteral("127...1"),
     QStringLiteral("box: Error | Error | The IP address \"127...1\" is incomplete.")},
    {"ThreeParts", QStringLiteral("127.0.1"),
     QStringLiteral("box: Error | Error | The IP address \"127.0.1\" is incomplete.")},
    {"OnePart", QStringLiteral("127"),
     QStringLiteral("box: Error | Error | The IP address \"127\" is incomplete.")},
    {"PartTooLarge", QStringLiteral("127.0.0.256"),
     QStringLiteral(
         "box: Error | Error | The IP address \"127.0.0.256\" is not four numbers 0 to 255.")},
    {"WithAPort", QStringLiteral("127.0.0.1:4370"),
     QStringLiteral(
         "box: Error | Error | The IP address \"127.0.0.1:4370\" is not four numbers 0 to 255.")},
    {"WithALineBreak", QStringLiteral("127.0.0.1\nIP cannot be blank! "),
     QStringLiteral("box: Error | Error | The IP address \"127.0.0.1\\x0AIP cannot be blank! \" is "
                    "not four numbers 0 to 255.")},
};

class AddressTyped : public ::testing::TestWithParam<TypedAddress> {};

TEST_P(AddressTyped, IsRefusedInAnErrorBoxUnlessItIsAWholeAddress) {
    // An accepted address gives no box, so both sides compare as empty lists; a refused one is
    // drawn as a single "box:" line.
    const std::optional<ShowBox> refusal = addressRefusal(GetParam().typed);

    EXPECT_EQ(refusal ? drawn({*refusal}) : QStringList(),
              GetParam().box.isEmpty() ? QStringList() : QStringList{GetParam().box});
}

// The lambda names each instance after its case, so every name in the table must be unique and a
// valid test name.
INSTANTIATE_TEST_SUITE_P(Texts, AddressTyped, ::testing::ValuesIn(kTypedAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Connect ------------------------------------------------------------------------------------

const QStringList kReportCalls = {
    QStringLiteral("ReadFirmwareVersion(1)"),
    QStringLiteral("ReadProductName(1)"),
    QStringLiteral("ReadVendor()"),
    QStringLiteral("ReadSerialNumber(1)"),
    QStringLiteral("ReadSdkVersion()"),
    QStringLiteral("ReadOption(1, ExtWiegandInFmt)"),
    QStringLiteral("ReadOption(1, WiegandFmt)"),
    QStringLiteral("ReadOption(1, ~ExtWGInFunOn)"),
    QStringLiteral("ReadOption(1, ExtWGInPulseWidth)"),
    QStringLiteral("ReadOption(1, WGPulseInterval)"),
    QStringLiteral("ReadOption(1, ExtWGInBitsCount)"),
    QStringLiteral("ReadOption(1, ~APBFO)"),
    QStringLiteral("ReadOption(1, AntiPassbackOn)"),
    QStringLiteral("ReadOption(1, ~ACWiegand)"),
    QStringLiteral("ReadOption(1, WiegandID)"),
};

// Every read answered, each with a text of its own.
void scriptATerminal(TScriptedTermSdk& sdk) {
    // Every read succeeds with a text of its own, so a report line shows which read it came from.
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, QStringLiteral("Ver 6.60")});
    sdk.setAnswer(QStringLiteral("ReadProductName"), {kComTrue, QStringLiteral("DX-40")});
    sdk.setAnswer(QStringLiteral("ReadVendor"), {kComTrue, QStringLiteral("Tallygate")});
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, QStringLiteral("TG0042")});
    sdk.setAnswer(QStringLiteral("ReadSdkVersion"), {kComTrue, QStringLiteral("2.1.0")});
    // One answer per call name covers all ten option reads, which is why every option line ends in
    // "7".
    sdk.setAnswer(QStringLiteral("ReadOption"), {kComTrue, QStringLiteral("7")});
}

// In the same order as kReportCalls, one line per read; an option's leading "~" is dropped from
// its label, as "~ExtWGInFunOn" is shown as "ExtWGInFunOn".
const QStringList kReportLines = {
    QStringLiteral("Firmware Version: Ver 6.60"),
    QStringLiteral("Product Name: DX-40"),
    QStringLiteral("Manufacturer: Tallygate"),
    QStringLiteral("Serial Numner: TG0042"),
    QStringLiteral("SDK Version: 2.1.0"),
    QStringLiteral("ExtWiegandInFmt: 7"),
    QStringLiteral("WiegandFmt: 7"),
    QStringLiteral("ExtWGInFunOn: 7"),
    QStringLiteral("ExtWGInPulseWidth: 7"),
    QStringLiteral("WGPulseInterval: 7"),
    QStringLiteral("ExtWGInBitsCount: 7"),
    QStringLiteral("APBFO: 7"),
    QStringLiteral("AntiPassbackOn: 7"),
    QStringLiteral("ACWiegand: 7"),
    QStringLiteral("WiegandID: 7"),
};

TEST(ConnectStarts, EmptiesTheLogThenShowsTheBusyCursor) {
    // The log is emptied before the busy cursor, so nothing from an earlier click stays on screen
    // while the link opens.
    EXPECT_THAT(drawn(connectStarts()), ElementsAre(u"clear log"_s, u"cursor: busy"_s));
}

TEST(Connect, OpensPort4370WithTheReportsReadsInOneFlightAndShowsTheReport) {
    // Any non-zero flag is an open link.
    for (const ComBool flag : {kComTrue, ComBool{1}}) {
        // Names the flag in a failure message, since both flags run in the same test body.
        SCOPED_TRACE(flag);
        TScriptedTermSdk sdk;
        scriptATerminal(sdk);
        // The opening is answered with the flag alone: no text and no reason.
        sdk.setAnswer(QStringLiteral("OpenNetworkLink"), {flag});

        const ConnectResult result = connectAndReport(sdk, kAddress);

        EXPECT_TRUE(result.opened);
        // The opening is recorded first and the fifteen reads right behind it, with no other call
        // in between.
        EXPECT_THAT(
            sdk.calls(),
            ElementsAreArray(QStringList{u"OpenNetworkLink(127.0.0.3, 4370)"_s} + kReportCalls));
        // The fifteen reads travel in one flight; the opening is not counted in it.
        EXPECT_EQ(sdk.flights(), (std::vector<std::size_t>{15}));
        // The phase first, then the lines, at most sixteen of them; the cursor last.
        EXPECT_THAT(drawn(connectFinished(kAddress, result)),
                    ElementsAreArray(QStringList{u"phase: 1"_s, u"log: Connected to 127.0.0.3"_s} +
                                     logged(kReportLines) + QStringList{u"cursor: restored"_s}));
    }
}

// A way the opening can fail, and the one box or error report the window must show for it.
struct FailedOpen {
    const char* name;
    Script script;
    QString box;
    friend void PrintTo(const FailedOpen& c, std::ostream* out) { *out << c.name; }
};

// Covers a refusal with a reason, an error raised by the opening itself, and a reason whose line
// break must not look like a second log line.
const FailedOpen kFailedOpens[] = {
    {"Refused",
     [](TScriptedTermSdk& sdk) {
         // A false flag with a reason: the reason comes back through lastFailure() and is drawn as
         // the box's second part.
         sdk.setAnswer(
             QStringLiteral("OpenNetworkLink"),
             {kComFalse, {}, QStringLiteral("The terminal is linked to another program.")});
     },
     QStringLiteral("box: Error | Error | Unable to connect to 127.0.0.3 | The terminal is linked "
                    "to another program.")},
    {"RaisedByTheOpening",
     [](TScriptedTermSdk& sdk) {
         // Raising at call 1 throws before result.opened is set, so connectAndReport keeps the
         // text as openError and connectFinished shows the error report instead of a box.
         sdk.raiseAtCall(1, QStringLiteral("Terminal 127.0.0.3: connection refused"));
     },
     // An error the link raises is the standard report's, as at any other point of a click.
     QStringLiteral("error report: Terminal 127.0.0.3: connection refused")},
    {"ReasonWithALineBreak",
     [](TScriptedTermSdk& sdk) {
         // Without the escape, this reason would draw what looks like a "Connected to" line under
         // the box.
         sdk.setAnswer(QStringLiteral("OpenNetworkLink"),
                       {kComFalse, {}, QStringLiteral("no answer\nConnected to 127.0.0.3")});
     },
     QStringLiteral("box: Error | Error | Unable to connect to 127.0.0.3 | no answer\\x0AConnected "
                    "to 127.0.0.3")},
};

class ConnectNotOpened : public ::testing::TestWithParam<FailedOpen> {};

TEST_P(ConnectNotOpened, RestoresTheCursorThenShowsTheLinksReasonAndNothingElse) {
    TScriptedTermSdk sdk;
    GetParam().script(sdk);

    const ConnectResult result = connectAndReport(sdk, kAddress);

    // A refused or raised opening leaves result.opened false, so none of the fifteen reads is
    // made.
    EXPECT_FALSE(result.opened);
    // Only the opening is recorded: the reads ride behind it only when it is taken.
    EXPECT_THAT(sdk.calls(), ElementsAre(u"OpenNetworkLink(127.0.0.3, 4370)"_s));
    // No line, no phase: the log stays as connectStarts() left it and the button on "Connect".
    EXPECT_THAT(drawn(connectFinished(kAddress, result)),
                ElementsAre(u"cursor: restored"_s, GetParam().box));
}

INSTANTIATE_TEST_SUITE_P(Failures, ConnectNotOpened, ::testing::ValuesIn(kFailedOpens),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenReport {
    const char* name;
    // Counts the double's calls from 1.
    int brokenCall;  // 1 is the opening, 2 to 16 the report's reads
    QString message;
    // Always brokenCall minus 2, since each read made before the broken one gave a line; call 9
    // breaks after calls 2 to 8 answered, leaving 7 lines.
    qsizetype linesRead;
    // The log line that ends the report; its message is shown on one line, with a line feed as
    // \x0A.
    QString stoppedLine;
    friend void PrintTo(const BrokenReport& c, std::ostream* out) { *out << c.name; }
};

const BrokenReport kBrokenReports[] = {
    {"AtTheFirstRead", 2, kBroken, 0,
     QStringLiteral("Report stopped: Terminal 127.0.0.3: the connection broke")},
    {"AtTheProductName", 3, kBroken, 1,
     QStringLiteral("Report stopped: Terminal 127.0.0.3: the connection broke")},
    {"AtTheThirdOption", 9, kBroken, 7,
     QStringLiteral("Report stopped: Terminal 127.0.0.3: the connection broke")},
    {"AtTheLastOption", 16, kBroken, 14,
     QStringLiteral("Report stopped: Terminal 127.0.0.3: the connection broke")},
    {"MessageWithALineBreak", 9, QStringLiteral("reset\nWiegandID: 0"), 7,
     QStringLiteral("Report stopped: reset\\x0AWiegandID: 0")},
};

class ConnectBrokenDuringTheReport : public ::testing::TestWithParam<BrokenReport> {};

TEST_P(ConnectBrokenDuringTheReport, ShowsTheLinesReadThenWhyAndGoesBackToConnect) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The call that raises is recorded and no call after it is made.
    sdk.raiseAtCall(GetParam().brokenCall, GetParam().message);

    const ConnectResult result = connectAndReport(sdk, kAddress);

    // The opening, call 1, was answered, so the link counts as opened even though the report
    // stopped.
    EXPECT_TRUE(result.opened);
    // The raising call is the last recorded, so the count equals its number.
    EXPECT_EQ(sdk.calls().size(), GetParam().brokenCall);
    // The lines read come first, then why the report stopped, the cursor, the phase back to
    // Connect, and last the error report with the message as raised, line feed and all.
    EXPECT_THAT(
        drawn(connectFinished(kAddress, result)),
        ElementsAreArray(QStringList{u"phase: 1"_s, u"log: Connected to 127.0.0.3"_s} +
                         logged(kReportLines.mid(0, GetParam().linesRead)) +
                         QStringList{u"log: "_s + GetParam().stoppedLine, u"cursor: restored"_s,
                                     u"phase: 0"_s, u"error report: "_s + GetParam().message}));
}

INSTANTIATE_TEST_SUITE_P(Points, ConnectBrokenDuringTheReport, ::testing::ValuesIn(kBrokenReports),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Update -------------------------------------------------------------------------------------

QStringList profileWrites(const QString& acWiegand) {
    // The eleven writes in profile order; only ~ACWiegand depends on the role, as the callers pass
    // "1" for Master and "0" for Slave.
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

TEST(UpdateStarts, SaysUpdatingThenShowsTheBusyCursor) {
    // The "Updating..." line comes before the busy cursor.
    EXPECT_THAT(drawn(updateStarts()), ElementsAre(u"log: Updating..."_s, u"cursor: busy"_s));
}

TEST(WriteRoleProfile, SendsTheDisableAndTheElevenWritesOfTheRoleInOneFlight) {
    // Each role is checked for its ~ACWiegand value; the other ten writes are the same for both.
    for (const auto& [role, acWiegand] : {std::pair{Role::Master, QStringLiteral("1")},
                                          std::pair{Role::Slave, QStringLiteral("0")}}) {
        SCOPED_TRACE(acWiegand.toStdString());
        TScriptedTermSdk sdk;

        const ProfileUpdate update = writeRoleProfile(sdk, role);

        EXPECT_THAT(sdk.calls(),
                    ElementsAreArray(QStringList{kDisable} + profileWrites(acWiegand)));
        // The disable and the eleven writes, twelve calls, travel in one flight.
        EXPECT_EQ(sdk.flights(), (std::vector<std::size_t>{12}));
        // The double's default answer takes every write, so the update counts as all written.
        EXPECT_TRUE(update.allWritten());
    }
}

// The whole update as the window makes it: the writes, their outcome, then (unless the link
// broke) the enable, closing the link after a failure so the next click connects anew.
struct UpdateRound {
    ProfileUpdate update;
    // Drawn from profileWritten before the enable is sent, so the box is shown while the terminal
    // is still disabled.
    QStringList written;  // what the window shows once the writes are answered
    bool enableFollows = false;
    // Left empty when enableFollows was false and no enable was made.
    QStringList finished;  // what it shows after the enable; empty when there was none
};

// Always the Master profile, so the expected writes below use "1" for ~ACWiegand.
UpdateRound updateAsTheWindowDoes(TScriptedTermSdk& sdk) {
    UpdateRound round;
    round.update = writeRoleProfile(sdk, Role::Master);
    round.written = drawn(profileWritten(round.update));
    round.enableFollows = enableFollows(round.update);
    // Only a link that broke during the writes skips the enable; a refused write still leads to
    // it.
    if (round.enableFollows) {
        // finishUpdate asks for the link to be closed when not all options were written, which is
        // why a failed update shows "CloseLink()" after the enable.
        const EnableResult enable = finishUpdate(sdk, round.update);
        round.finished = drawn(updateFinished(round.update, enable));
    }
    return round;
}

struct UpdateCase {
    const char* name;
    Script script;
    // The drawing once the writes are answered.
    QStringList written;
    // The calls made after the twelve writes: the enable, and the close after a refused write.
    QStringList callsAfterTheWrites;
    QStringList finished;
    friend void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }
};

// The options and reason are captured by value, since the Script is kept in a table and run long
// after this call returns.
Script refuseWrites(QStringList options, QString reason) {
    return [=](TScriptedTermSdk& sdk) {
        for (const QString& option : options) {
            // Answered per option, so only the named writes are refused and the others keep the
            // double's default answer.
            sdk.setOptionAnswer(QStringLiteral("WriteOption"), option, {kComFalse, {}, reason});
        }
    };
}

// The box, the same text in the log, an empty line, then the restart prompt, in the order
// profileWritten pushes them.
const QStringList kSuccessShown = {
    u"box: Information | Information | "_s + kSuccess,
    u"log: "_s + kSuccess,
    QStringLiteral("log: "),
    QStringLiteral("log: Please restart terminal"),
};
const QString kFailureBox = u"box: Information | Information | "_s + kFailure;

// A fully written update ends on phase 2, restart; any refused write ends on phase 0, back to
// Connect, after the enable and a close.
const UpdateCase kUpdateCases[] = {
    {"AllWritten",
     [](TScriptedTermSdk&) {},
     kSuccessShown,
     {kEnable},
     {u"cursor: restored"_s, u"phase: 2"_s}},
    {"AllWrittenWithFlagOne",
     [](TScriptedTermSdk& sdk) { sdk.setAnswer(QStringLiteral("WriteOption"), {1}); },
     kSuccessShown,
     {kEnable},
     {u"cursor: restored"_s, u"phase: 2"_s}},
    // Each write is made whatever the disable answered.
    {"DisableRefused",
     [](TScriptedTermSdk& sdk) {
         // Only the first SetTerminalEnabled call, the disable, is refused; the enable afterwards
         // gets the default answer and is taken.
         sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"),
                          {{kComFalse, {}, QStringLiteral("BUSY")}});
     },
     kSuccessShown,
     {kEnable},
     {u"cursor: restored"_s, u"phase: 2"_s}},
    {"FirstWriteRefused",
     refuseWrites({u"ExtWiegandInFmt"_s}, u"REJECTED: value must be 1 to 65535"_s),
     {u"log: Option not written: ExtWiegandInFmt (REJECTED: value must be 1 to 65535)"_s,
      kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"MiddleWriteRefused",
     refuseWrites({u"~APBFO"_s}, u"NOT_FOUND"_s),
     {u"log: Option not written: ~APBFO (NOT_FOUND)"_s, kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"LastWriteRefused",
     refuseWrites({u"WiegandID"_s}, u"no link to the terminal"_s),
     {u"log: Option not written: WiegandID (no link to the terminal)"_s, kFailureBox,
      u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"RefusedWithoutAReason",
     refuseWrites({u"Encryption"_s}, u""_s),
     {u"log: Option not written: Encryption"_s, kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"TwoRefusedInProfileOrder",
     refuseWrites({u"WiegandID"_s, u"WiegandFmt"_s}, u"REJECTED"_s),
     {u"log: Option not written: WiegandFmt (REJECTED)"_s,
      u"log: Option not written: WiegandID (REJECTED)"_s, kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"ReasonWithALineBreak",
     refuseWrites({u"WiegandFmt"_s}, u"REJECTED: no\nUpdate Tallygate Firmware Success."_s),
     {u"log: Option not written: WiegandFmt (REJECTED: no\\x0AUpdate Tallygate Firmware Success.)"_s,
      kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"cursor: restored"_s, u"phase: 0"_s}},
    {"EnableRefusedAfterSuccess",
     [](TScriptedTermSdk& sdk) {
         // The disable is taken and the enable refused; the escaped line break keeps the reason
         // from looking like a "phase: 2" line.
         sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"),
                          {{kComTrue}, {kComFalse, {}, QStringLiteral("BUSY\nphase: 2")}});
     },
     kSuccessShown,
     {kEnable},
     {u"log: Terminal not enabled again (BUSY\\x0Aphase: 2)"_s, u"cursor: restored"_s,
      u"phase: 2"_s}},
    {"EnableRefusedAfterFailure",
     [](TScriptedTermSdk& sdk) {
         // A refused write and then a refused enable: the close is still sent, and the refusal is
         // logged before the cursor and the phase.
         refuseWrites({u"~ACWiegand"_s}, u"REJECTED"_s)(sdk);
         sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"),
                          {{kComTrue}, {kComFalse, {}, QStringLiteral("BUSY")}});
     },
     {u"log: Option not written: ~ACWiegand (REJECTED)"_s, kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"log: Terminal not enabled again (BUSY)"_s, u"cursor: restored"_s, u"phase: 0"_s}},
    {"LinkBrokeAtTheEnable",
     [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(13, kBroken); },
     kSuccessShown,
     {kEnable},
     {u"log: Update stopped: "_s + kBroken, u"cursor: restored"_s, u"phase: 0"_s,
      u"error report: "_s + kBroken}},
    {"LinkBrokeAtTheCloseAfterFailure",
     [](TScriptedTermSdk& sdk) {
         // The refused write leads to the enable at call 13 and the close at call 14.
         refuseWrites({u"WiegandID"_s}, u"REJECTED"_s)(sdk);
         // The close breaking ends the update as a broken link: the log line, the cursor, the
         // phase back to Connect, then the error report.
         sdk.raiseAtCall(14, kBroken);
     },
     {u"log: Option not written: WiegandID (REJECTED)"_s, kFailureBox, u"log: "_s + kFailure},
     {kEnable, u"CloseLink()"_s},
     {u"log: Update stopped: "_s + kBroken, u"cursor: restored"_s, u"phase: 0"_s,
      u"error report: "_s + kBroken}},
};

class Update : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(Update, ShowsTheOutcomeInABoxThenEnablesAndMovesOn) {
    TScriptedTermSdk sdk;
    GetParam().script(sdk);

    const UpdateRound round = updateAsTheWindowDoes(sdk);

    EXPECT_THAT(round.written, ElementsAreArray(GetParam().written));
    EXPECT_TRUE(round.enableFollows);
    // An assertion, so the mid() comparisons below run only when the call count is right.
    ASSERT_EQ(sdk.calls().size(), 12 + GetParam().callsAfterTheWrites.size());
    EXPECT_THAT(sdk.calls().mid(0, 12),
                ElementsAreArray(QStringList{kDisable} + profileWrites(QStringLiteral("1"))));
    // Checks which calls followed the writes, in order.
    EXPECT_THAT(sdk.calls().mid(12), ElementsAreArray(GetParam().callsAfterTheWrites));
    EXPECT_THAT(round.finished, ElementsAreArray(GetParam().finished));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Update, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link that breaks during the writes ends the update: no box, no enable (the terminal enables
// itself when its link ends), and the next click connects anew.
class UpdateBrokenDuringTheWrites : public ::testing::TestWithParam<int> {};

TEST_P(UpdateBrokenDuringTheWrites, SaysWhereItStoppedAndGoesBackToConnect) {
    TScriptedTermSdk sdk;
    // The line break would fake the success line if it were drawn unescaped in the log.
    sdk.raiseAtCall(GetParam(), QStringLiteral("reset\nUpdate Tallygate Firmware Success."));

    const UpdateRound round = updateAsTheWindowDoes(sdk);

    // The log line shows the message escaped on one line; the error report shows it as raised.
    EXPECT_THAT(round.written,
                ElementsAre(u"log: Update stopped: reset\\x0AUpdate Tallygate Firmware Success."_s,
                            u"cursor: restored"_s, u"phase: 0"_s,
                            u"error report: reset\nUpdate Tallygate Firmware Success."_s));
    // A link broken during the writes means the enable is never sent.
    EXPECT_FALSE(round.enableFollows);
    // Nothing is sent after the call that raised.
    EXPECT_EQ(sdk.calls().size(), GetParam());
    EXPECT_FALSE(sdk.calls().contains(kEnable));
}

// The disable, the first, the seventh and the last write.
INSTANTIATE_TEST_SUITE_P(Calls, UpdateBrokenDuringTheWrites, ::testing::Values(1, 2, 8, 12));

// --- Restart ------------------------------------------------------------------------------------

TEST(RestartStarts, SaysRestartingThenShowsTheBusyCursor) {
    // The restart line is logged before the busy cursor.
    EXPECT_THAT(drawn(restartStarts()),
                ElementsAre(u"log: Terminal is restarting..."_s, u"cursor: busy"_s));
}

struct RestartCase {
    const char* name;
    Script script;
    QStringList shown;
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

// The answer is captured by value, so the Script holds its own copy.
Script answerRestart(TScriptedTermSdk::Answer answer) {
    return [=](TScriptedTermSdk& sdk) { sdk.setAnswer(QStringLiteral("RestartTerminal"), answer); };
}

// Every outcome ends on phase 0, back to Connect; a refusal with no reason is logged as "(no
// reason given)", and a broken link adds the error report.
const RestartCase kRestartCases[] = {
    {"Taken",
     answerRestart({kComTrue}),
     {u"log: ***** Completed *****"_s, u"cursor: restored"_s, u"phase: 0"_s}},
    {"TakenWithFlagOne",
     answerRestart({1}),
     {u"log: ***** Completed *****"_s, u"cursor: restored"_s, u"phase: 0"_s}},
    {"Refused",
     answerRestart({kComFalse, {}, u"REJECTED: the door is open"_s}),
     {u"log: Terminal not restarted (REJECTED: the door is open)"_s, u"cursor: restored"_s,
      u"phase: 0"_s}},
    {"RefusedWithoutAReason",
     answerRestart({kComFalse}),
     {u"log: Terminal not restarted (no reason given)"_s, u"cursor: restored"_s, u"phase: 0"_s}},
    {"RefusedWithALineBreak",
     answerRestart({kComFalse, {}, u"REJECTED: busy\n***** Completed *****"_s}),
     {u"log: Terminal not restarted (REJECTED: busy\\x0A***** Completed *****)"_s,
      u"cursor: restored"_s, u"phase: 0"_s}},
    {"LinkBroke",
     [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(1, kBroken); },
     {u"log: Terminal not restarted ("_s + kBroken + u")"_s, u"cursor: restored"_s, u"phase: 0"_s,
      u"error report: "_s + kBroken}},
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, AsksOnceLogsWhatCameOfItAndGoesBackToConnect) {
    TScriptedTermSdk sdk;
    GetParam().script(sdk);

    // The call is made once whatever it answers; it is not retried after a refusal.
    const RestartResult result = restartTerminal(sdk);

    // The link is not closed: a restarting terminal ends it, and "Connect" opens a fresh one.
    EXPECT_THAT(sdk.calls(), ElementsAre(u"RestartTerminal(1)"_s));
    // The outcome line comes first, then the cursor and the phase, and the error report last when
    // the link broke.
    EXPECT_THAT(drawn(restartFinished(result)), ElementsAreArray(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Answers, Restart, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::test
