// The site tool's steps for one terminal (plan, apply, discover) on the scripted SDK double.

#include "configuration/site_steps.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace pairvane::test {

using namespace Qt::StringLiterals;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Script = std::function<void(TScriptedTermSdk&)>;
using OpenFailure = TTermSdk::OpenFailure;

// The double answers in place of a terminal: nothing is dialled.
const QString kAddress = QStringLiteral("127.0.0.3");
// The serial number every scripted terminal reports, unless a case overrides it.
const QString kSerial = QStringLiteral("TG0042");
// The message each raised link error carries; results are checked against it.
const QString kBroken = QStringLiteral("Terminal 127.0.0.3: no reply within 5 s");
// The journal form of opening the link, as the double records it.
const QString kOpen = QStringLiteral("OpenNetworkLink(127.0.0.3, 4370)");
const QString kDisable = QStringLiteral("SetTerminalEnabled(1, 0)");
const QString kEnable = QStringLiteral("SetTerminalEnabled(1, -1)");
// The journal form of closing the link. No close is recorded when the link never opened or broke
// with an error.
const QString kClose = QStringLiteral("CloseLink()");

// The profile planned and applied. Change lists and writes follow this order: WiegandFmt, then
// ~APBFO, then ~ACWiegand.
const OptionValues kDesired = {
    {QStringLiteral("WiegandFmt"), QStringLiteral("26")},
    {QStringLiteral("~APBFO"), QStringLiteral("1")},
    {QStringLiteral("~ACWiegand"), QStringLiteral("0")},
};

// The opening's flight: the serial number and the desired options (calls 1 to 5).
const QStringList kOpenAndRead = {kOpen, u"ReadSerialNumber(1)"_s, u"ReadOption(1, WiegandFmt)"_s,
                                  u"ReadOption(1, ~APBFO)"_s, u"ReadOption(1, ~ACWiegand)"_s};
// The three option reads without the open and the serial read, which is what a fresh link after a
// restart makes.
const QStringList kReads = kOpenAndRead.mid(2);

// Turns an option list into the map holdOptions takes; a later entry with the same name replaces
// an earlier one.
QHash<QString, QString> holding(const OptionValues& values) {
    QHash<QString, QString> held;
    for (const OptionWrite& option : values) {
        held.insert(option.name, option.value);
    }
    return held;
}

// The desired options but ~APBFO, which is "0".
const OptionValues kOneDiffers = {
    {QStringLiteral("WiegandFmt"), QStringLiteral("26")},
    {QStringLiteral("~APBFO"), QStringLiteral("0")},
    {QStringLiteral("~ACWiegand"), QStringLiteral("0")},
};
// Every option differs from kDesired, so each of the three is written.
const OptionValues kAllDiffer = {
    {QStringLiteral("WiegandFmt"), QStringLiteral("34")},
    {QStringLiteral("~APBFO"), QStringLiteral("0")},
    {QStringLiteral("~ACWiegand"), QStringLiteral("1")},
};

// A terminal with its serial number that holds `current`.
void scriptATerminal(TScriptedTermSdk& sdk, const OptionValues& current) {
    // Every read of the serial number answers kSerial.
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, kSerial});
    // Held options answer reads and take acknowledged writes, so a value written reads back as
    // written.
    sdk.holdOptions(holding(current));
}

// --- Plan ---------------------------------------------------------------------------------------

struct PlanCase {
    const char* name;
    // What the terminal holds before the step runs.
    OptionValues current;
    // Extra arming run after scriptATerminal, so it can override that setup. It is empty when a
    // case needs nothing more.
    Script script;
    // An empty string means no serial number check.
    QString expectedSerial;
    TerminalStatus outcome;
    // The change list as changesText renders it: "name: current -> desired", joined with "; ".
    QString changes;
    QString reason;
    // The exact calls, which show that planning writes nothing and when the link is closed.
    QStringList calls;
    friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }
};

// ReadRefused refuses only the second read, yet the third is still made and the link closed, and
// the terminal's answer becomes the reason. NotLinked and LinkedElsewhere differ only in the open
// failure kind, which turns Unreachable into Busy. A serial mismatch still reads every option
// before it refuses. A break at call 4, the ~APBFO read, ends the list with that call and no
// close.
const PlanCase kPlanCases[] = {
    {"Unchanged",
     kDesired,
     {},
     {},
     TerminalStatus::Unchanged,
     {},
     {},
     kOpenAndRead + QStringList{kClose}},
    {"Pending",
     kAllDiffer,
     {},
     {},
     TerminalStatus::Pending,
     u"WiegandFmt: 34 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"_s,
     {},
     kOpenAndRead + QStringList{kClose}},
    {"SerialNumberExpected",
     kOneDiffers,
     {},
     kSerial,
     TerminalStatus::Pending,
     u"~APBFO: 0 -> 1"_s,
     {},
     kOpenAndRead + QStringList{kClose}},
    {"ReadRefused",
     kDesired,
     [](TScriptedTermSdk& sdk) {
         sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("~APBFO"),
                             {kComFalse, {}, QStringLiteral("NOT_FOUND")});
     },
     {},
     TerminalStatus::Refused,
     {},
     u"NOT_FOUND"_s,
     kOpenAndRead + QStringList{kClose}},
    {"NotLinked",
     kDesired,
     [](TScriptedTermSdk& sdk) {
         sdk.setAnswer(QStringLiteral("OpenNetworkLink"),
                       {kComFalse, {}, QStringLiteral("Terminal 127.0.0.3: nothing answers")});
     },
     {},
     TerminalStatus::Unreachable,
     {},
     u"Terminal 127.0.0.3: nothing answers"_s,
     {kOpen}},
    {"LinkedElsewhere",
     kDesired,
     [](TScriptedTermSdk& sdk) {
         sdk.setAnswer(QStringLiteral("OpenNetworkLink"),
                       {kComFalse, {}, QStringLiteral("Terminal 127.0.0.3 is busy")});
         sdk.setOpenFailure(OpenFailure::Busy);
     },
     {},
     TerminalStatus::Busy,
     {},
     u"Terminal 127.0.0.3 is busy"_s,
     {kOpen}},
    {"AnotherSerialNumber",
     kAllDiffer,
     {},
     QStringLiteral("TG0001"),
     TerminalStatus::Refused,
     {},
     u"Terminal 127.0.0.3 has serial number \"TG0042\", not the expected \"TG0001\": nothing "
     u"written"_s,
     kOpenAndRead + QStringList{kClose}},
    {"LinkBrokeDuringTheReads",
     kDesired,
     [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(4, kBroken); },
     {},
     TerminalStatus::LinkError,
     {},
     kBroken,
     kOpenAndRead.mid(0, 4)},
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, ReadsInTheOpeningsFlightAndWritesNothing) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk, GetParam().current);
    if (GetParam().script) {
        // Runs after scriptATerminal, so its answers replace the default ones.
        GetParam().script(sdk);
    }

    const TerminalResult result = planTerminal(sdk, kAddress, kDesired, GetParam().expectedSerial);

    // Comparing names rather than enum values makes a failing status readable in the test output.
    EXPECT_EQ(statusName(result.outcome), statusName(GetParam().outcome));
    EXPECT_EQ(result.address, kAddress);
    EXPECT_EQ(changesText(result.changes), GetParam().changes);
    EXPECT_EQ(result.reason, GetParam().reason);
    EXPECT_THAT(sdk.calls(), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Plan, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plan, ReadsTheSerialNumberAndOptionsRightBehindTheOpening) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk, kOneDiffers);

    // No expected serial is passed, so the default applies and only the reads are checked.
    const TerminalResult result = planTerminal(sdk, kAddress, kDesired);

    EXPECT_EQ(result.serialNumber, kSerial);
    // The serial read and the three option reads come back as one flight of four calls.
    EXPECT_EQ(sdk.flights(), (std::vector<std::size_t>{4}));
}

// --- Apply --------------------------------------------------------------------------------------

class Apply : public ::testing::Test {
protected:
    // What the backup callback received, plus the calls made up to that moment. These show the
    // backup was taken after the reads and before any disable.
    struct Backup {
        QString address;
        QString serialNumber;
        OptionValues current;
        QStringList callsBefore;
    };

    // Feeds the fixture's fields to applyTerminal. The backup callback records each call and
    // returns backupProblem, where an empty value means the backup was saved. The stage callback
    // records the number of calls made when each stage is reported.
    TerminalResult apply() {
        return applyTerminal(
            sdk, kAddress, kDesired, expectedSerial, settings,
            [this](const QString& address, const QString& serialNumber,
                   const OptionValues& current) {
                backups.push_back({address, serialNumber, current, sdk.calls()});
                return backupProblem;
            },
            stop, attempts,
            [this](TerminalStage stage) { stages.emplace_back(stage, sdk.calls().size()); });
    }

    // Each stage reported, with the call the step made right after it ("end" when none): a
    // stage is told when the step gets there, before its first call.
    QStringList stagesSeen() const {
        QStringList seen;
        for (const auto& [stage, calls] : stages) {
            // The recorded count is also the 0-based index of the next call made, so
            // sdk.calls()[calls] is the call that followed the report.
            seen.append(stageName(stage) + u" @ "_s +
                        (calls < sdk.calls().size() ? sdk.calls()[calls] : u"end"_s));
        }
        return seen;
    }

    // The calls from `first` (0-based) on.
    QStringList callsFrom(qsizetype first) const { return sdk.calls().mid(first); }

    TScriptedTermSdk sdk;
    ApplySettings settings;
    QString expectedSerial;
    // When set, this is returned by the backup callback as the reason the backup failed.
    std::optional<QString> backupProblem;
    // Read by applyTerminal as a stop request. A thread may set it while a step runs.
    std::atomic<bool> stop{false};
    std::vector<Backup> backups;
    ApplyAttempts attempts;  // carried from one apply() to the next, as a retry carries them
    std::vector<std::pair<TerminalStage, qsizetype>> stages;
};

TEST_F(Apply, NothingToChangeWritesNothingAndSavesNoBackup) {
    scriptATerminal(sdk, kDesired);

    // kDesired is already held, so nothing differs.
    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Unchanged));
    EXPECT_THAT(result.changes, IsEmpty());
    EXPECT_THAT(backups, IsEmpty());
    // With nothing to change there is no backup and no disable: just open, read and close.
    EXPECT_THAT(sdk.calls(), ElementsAreArray(kOpenAndRead + QStringList{kClose}));
}

TEST_F(Apply, SavesTheBackupBeforeTheDisableThenWritesWhatDiffersAndReadsItBack) {
    scriptATerminal(sdk, kOneDiffers);

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Done))
        << result.reason.toStdString();
    EXPECT_EQ(result.serialNumber, kSerial);
    EXPECT_EQ(changesText(result.changes), QStringLiteral("~APBFO: 0 -> 1"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].address, kAddress);
    EXPECT_EQ(backups[0].serialNumber, kSerial);
    EXPECT_EQ(backups[0].current, kOneDiffers);
    // The backup saw exactly the five opening calls, so it was saved before the disable.
    EXPECT_EQ(backups[0].callsBefore, kOpenAndRead);
    // Call 6 on is the disable, the single differing write, the enable, a read-back of only the
    // written option, then the close.
    EXPECT_THAT(callsFrom(5), ElementsAre(kDisable, u"WriteOption(1, ~APBFO, 1)"_s, kEnable,
                                          u"ReadOption(1, ~APBFO)"_s, kClose));
    // The opening's reads and the update come back in two flights, of four calls and three calls.
    EXPECT_EQ(sdk.flights(), (std::vector<std::size_t>{4, 3}));
}

TEST_F(Apply, WithAllWritesEveryOptionAndOnlyWhatDiffersOtherwise) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "what differs");
        // The same fixture runs twice, so calls are cleared and the terminal is rescripted for
        // each pass.
        sdk.clearCalls();
        scriptATerminal(sdk, kOneDiffers);
        settings.all = all;

        const TerminalResult result = apply();

        EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Done))
            << result.reason.toStdString();
        // With all set, an unchanged option is still written and listed, shown as "26 -> 26".
        EXPECT_EQ(changesText(result.changes),
                  all ? QStringLiteral("WiegandFmt: 26 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 0 -> 0")
                      : QStringLiteral("~APBFO: 0 -> 1"));
        EXPECT_EQ(sdk.calls().filter(QStringLiteral("WriteOption")).size(), all ? 3 : 1);
    }
}

TEST_F(Apply, ABackupNotSavedMeansNothingIsWritten) {
    scriptATerminal(sdk, kAllDiffer);
    // A failed backup stops the step before the disable.
    backupProblem = QStringLiteral("disk full");

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Stopped));
    // The reason wraps the backup's own problem in parentheses.
    EXPECT_EQ(result.reason,
              QStringLiteral("nothing written: the backup was not saved (disk full)"));
    EXPECT_THAT(result.changes, IsEmpty());
    EXPECT_THAT(sdk.calls(), ElementsAreArray(kOpenAndRead + QStringList{kClose}));
}

TEST_F(Apply, AnotherSerialNumberLeavesTheTerminalUntouched) {
    scriptATerminal(sdk, kAllDiffer);
    // The terminal reports kSerial, so a different expected serial makes it refuse before the
    // backup.
    expectedSerial = QStringLiteral("TG0001");

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Refused));
    EXPECT_EQ(result.reason,
              QStringLiteral("Terminal 127.0.0.3 has serial number \"TG0042\", not the expected "
                             "\"TG0001\": nothing written"));
    EXPECT_THAT(backups, IsEmpty());
    EXPECT_THAT(sdk.calls(), ElementsAreArray(kOpenAndRead + QStringList{kClose}));
}

TEST_F(Apply, ARefusedDisableWritesNothingAndEnablesAgain) {
    scriptATerminal(sdk, kAllDiffer);
    // Only the first SetTerminalEnabled, the disable, is refused; the enable that follows gets the
    // default answer.
    sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"),
                     {{kComFalse, {}, QStringLiteral("BUSY")}});

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Refused));
    EXPECT_EQ(result.reason, QStringLiteral("BUSY"));
    // A refused disable skips every write but still enables and closes.
    EXPECT_THAT(callsFrom(5), ElementsAre(kDisable, kEnable, kClose));
}

TEST_F(Apply, ARefusedWriteIsRefusedAndTheOtherWritesAreStillMade) {
    scriptATerminal(sdk, kAllDiffer);
    sdk.setOptionAnswer(QStringLiteral("WriteOption"), QStringLiteral("WiegandFmt"),
                        {kComFalse, {}, QStringLiteral("REJECTED: locked")});

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Refused));
    // The reason names the refused option, with the terminal's answer after the colon.
    EXPECT_EQ(result.reason, QStringLiteral("WiegandFmt not written: REJECTED: locked"));
    // The change list holds only acknowledged writes, so WiegandFmt is left out.
    EXPECT_EQ(changesText(result.changes), QStringLiteral("~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"));
    // All three writes are still made, and all three options are read back, the refused one too.
    EXPECT_THAT(
        callsFrom(5),
        ElementsAre(kDisable, u"WriteOption(1, WiegandFmt, 26)"_s, u"WriteOption(1, ~APBFO, 1)"_s,
                    u"WriteOption(1, ~ACWiegand, 0)"_s, kEnable, u"ReadOption(1, WiegandFmt)"_s,
                    u"ReadOption(1, ~APBFO)"_s, u"ReadOption(1, ~ACWiegand)"_s, kClose));
}

TEST_F(Apply, AWriteAcknowledgedThatDoesNotReadBackFailsTheCheck) {
    // Without held options every read answers from the table: ~APBFO reads "0" before and after.
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, kSerial});
    for (const OptionWrite& option : kOneDiffers) {
        // Reads answer from the fixed table here, so the write to ~APBFO is acknowledged but
        // ~APBFO still reads "0".
        sdk.setOptionAnswer(QStringLiteral("ReadOption"), option.name, {kComTrue, option.value});
    }

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::VerifyFailed));
    // The read-back names the option, the value read and the value expected.
    EXPECT_EQ(result.reason, QStringLiteral("after writing: ~APBFO reads back \"0\", not \"1\""));
    EXPECT_EQ(changesText(result.changes), QStringLiteral("~APBFO: 0 -> 1"));
}

TEST_F(Apply, AStopBeforeTheWritesKeepsThemBackAndEnablesAgain) {
    scriptATerminal(sdk, kAllDiffer);
    // The stop is requested before apply() starts.
    stop = true;

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Stopped));
    // The reason lists every write held back, in profile order.
    EXPECT_EQ(result.reason,
              QStringLiteral("stopped before writing WiegandFmt, ~APBFO, ~ACWiegand"));
    EXPECT_THAT(result.changes, IsEmpty());
    // The disable is still sent, then the enable and close, with no write between them.
    EXPECT_THAT(callsFrom(5), ElementsAre(kDisable, kEnable, kClose));
}

// Calls 1 to 5 open and read, 6 is the disable, 7 to 9 the writes, 10 the enable, 11 to 13 the
// reads back.
struct BrokenApply {
    const char* name;
    // The 1-based number of the call that throws.
    int brokenCall;
    // The change list acknowledged before the break.
    QString written;
    // Whether the step must open a new link just to enable the terminal again.
    bool enabledOverAFreshLink;
    friend void PrintTo(const BrokenApply& c, std::ostream* out) { *out << c.name; }
};

class ApplyBroken : public Apply, public ::testing::WithParamInterface<BrokenApply> {};

TEST_P(ApplyBroken, KeepsTheAcknowledgedWritesAndEnablesOverAFreshLink) {
    scriptATerminal(sdk, kAllDiffer);
    // The terminal holds kAllDiffer, so three writes follow the disable, as numbered above.
    sdk.raiseAtCall(GetParam().brokenCall, kBroken);

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::LinkError));
    // The reason starts with the link's message, and more may follow it.
    EXPECT_TRUE(result.reason.startsWith(kBroken)) << result.reason.toStdString();
    EXPECT_EQ(changesText(result.changes), GetParam().written);
    // callsFrom counts from 0, so for a break at call 6 it begins with call 7, the first one made
    // after the call that threw.
    const QStringList after = callsFrom(GetParam().brokenCall);
    if (GetParam().enabledOverAFreshLink) {
        ASSERT_GE(after.size(), 3);
        // The three calls right after the break reopen the link, enable, and close.
        EXPECT_THAT(after.mid(0, 3), ElementsAre(kOpen, kEnable, kClose));
    } else {
        EXPECT_FALSE(after.contains(kOpen));
        EXPECT_FALSE(after.contains(kEnable));
    }
}

// A break at the second write, call 8, leaves only WiegandFmt acknowledged. A break at the enable
// needs a fresh link to enable. A break during the read-back, call 12, follows an enable that was
// already answered, so no link is reopened.
INSTANTIATE_TEST_SUITE_P(
    Points, ApplyBroken,
    ::testing::Values(
        BrokenApply{"AtTheDisable", 6, {}, true}, BrokenApply{"AtTheFirstWrite", 7, {}, true},
        BrokenApply{"AtTheSecondWrite", 8, u"WiegandFmt: 34 -> 26"_s, true},
        BrokenApply{"AtTheEnable", 10,
                    u"WiegandFmt: 34 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"_s, true},
        BrokenApply{"AtAReadBack", 12,
                    u"WiegandFmt: 34 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"_s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls 1 to 5 open and read, 6 to 13 the update of kAllDiffer; then the restart.
const QStringList kUpdated = {kDisable,
                              u"WriteOption(1, WiegandFmt, 26)"_s,
                              u"WriteOption(1, ~APBFO, 1)"_s,
                              u"WriteOption(1, ~ACWiegand, 0)"_s,
                              kEnable,
                              u"ReadOption(1, WiegandFmt)"_s,
                              u"ReadOption(1, ~APBFO)"_s,
                              u"ReadOption(1, ~ACWiegand)"_s};

TEST_F(Apply, ARefusedRestartIsAFailure) {
    scriptATerminal(sdk, kAllDiffer);
    settings.restart = true;
    sdk.setAnswer(QStringLiteral("RestartTerminal"),
                  {kComFalse, {}, QStringLiteral("REJECTED: door open")});

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Refused));
    EXPECT_FALSE(isSuccess(result.outcome));
    EXPECT_EQ(result.reason, QStringLiteral("restart refused: REJECTED: door open"));
    // A refused restart comes after the read-back, and the link is still closed after it.
    EXPECT_THAT(callsFrom(5),
                ElementsAreArray(kUpdated + QStringList{u"RestartTerminal(1)"_s, kClose}));
}

TEST_F(Apply, ARestartTakenIsDoneOnceAFreshLinkReadsTheProfileBack) {
    scriptATerminal(sdk, kAllDiffer);
    settings.restart = true;
    // Short polling keeps the test fast; the wait leaves far more time than the three queued opens
    // need.
    settings.restartPoll = std::chrono::milliseconds(1);
    settings.restartWait = std::chrono::milliseconds(10000);
    // The first opening, then one that finds the terminal still restarting.
    sdk.queueAnswers(QStringLiteral("OpenNetworkLink"),
                     {{kComTrue}, {kComFalse, {}, QStringLiteral("restarting")}, {kComTrue}});

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Done))
        << result.reason.toStdString();
    EXPECT_EQ(changesText(result.changes),
              QStringLiteral("WiegandFmt: 34 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"));
    // After the restart the step opens twice, reads the three options again on the new link, and
    // closes.
    EXPECT_THAT(callsFrom(5),
                ElementsAreArray(kUpdated + QStringList{u"RestartTerminal(1)"_s, kOpen, kOpen} +
                                 kReads + QStringList{kClose}));
}

TEST_F(Apply, ATerminalThatDoesNotComeBackFromItsRestartIsUnreachable) {
    scriptATerminal(sdk, kAllDiffer);
    settings.restart = true;
    settings.restartPoll = std::chrono::milliseconds(1);
    settings.restartWait = std::chrono::milliseconds(30);
    // Only the first open succeeds; every later one falls back to the refusal below.
    sdk.queueAnswers(QStringLiteral("OpenNetworkLink"), {{kComTrue}});
    // With a 1 ms poll and a 30 ms wait, several reopenings fail before the step gives up.
    sdk.setAnswer(QStringLiteral("OpenNetworkLink"), {kComFalse, {}, QStringLiteral("no answer")});

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Unreachable));
    EXPECT_TRUE(
        result.reason.startsWith(QStringLiteral("Terminal 127.0.0.3 did not answer within ")))
        << result.reason.toStdString();
    EXPECT_TRUE(result.reason.endsWith(QStringLiteral("of its restart: no answer")))
        << result.reason.toStdString();
    const QStringList after = callsFrom(5 + kUpdated.size());
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after.first(), QStringLiteral("RestartTerminal(1)"));
    // After the restart only openings follow, and there is no close, because no link was made.
    EXPECT_EQ(after.mid(1), QStringList(after.size() - 1, kOpen));
}

TEST_F(Apply, ALinkThatBreaksAtTheRestartLeavesItUnconfirmed) {
    scriptATerminal(sdk, kAllDiffer);
    settings.restart = true;
    // Calls 1 to 13 are the open, reads and update of kAllDiffer, so call 14 is RestartTerminal.
    sdk.raiseAtCall(14, kBroken);

    const TerminalResult result = apply();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::LinkError));
    // A restart whose answer was lost is reported as sent but not confirmed.
    EXPECT_EQ(result.reason, QStringLiteral("restart sent, not confirmed: ") + kBroken);
    // No reopening follows the lost answer: RestartTerminal is the last call.
    EXPECT_EQ(sdk.calls().last(), QStringLiteral("RestartTerminal(1)"));
}

const QString kAllWritten = u"WiegandFmt: 34 -> 26; ~APBFO: 0 -> 1; ~ACWiegand: 1 -> 0"_s;

TEST_F(Apply, ALostOrRefusedEnableSaysTheTerminalMayStillBeDisabled) {
    struct Case {
        const char* name;
        Script script;
        QString reason;
    };
    // Calls 1 to 5 open and read, 6 is the disable, 7 to 9 the writes, 10 the enable.
    const Case cases[] = {
        {"Refused",
         [](TScriptedTermSdk& s) {
             // The first answer is for the disable, which is accepted; the second is for the
             // enable, which is refused.
             s.queueAnswers(u"SetTerminalEnabled"_s,
                            {{kComTrue}, {kComFalse, {}, u"REJECTED: door held"_s}});
         },
         u"enable refused (REJECTED: door held): terminal may still be disabled until its link "
         u"ends"_s},
        {"LostAndNoNewLink",
         [](TScriptedTermSdk& s) {
             s.raiseAtCall(10, kBroken);
             // The first open serves the apply; the second, for the fresh link that would enable
             // again, is refused.
             s.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}, {kComFalse, {}, u"gone"_s}});
         },
         kBroken + u"; enable unanswered: terminal may still be disabled until its link ends"_s},
        {"LostThenEnabledOverANewLink", [](TScriptedTermSdk& s) { s.raiseAtCall(10, kBroken); },
         kBroken + u"; enable unanswered; enabled again over a new link"_s},
        {"DisableLostAndNoNewLink",
         [](TScriptedTermSdk& s) {
             // Call 6 is the disable. Its lost answer leaves the terminal possibly disabled, so a
             // fresh link is attempted for it too.
             s.raiseAtCall(6, kBroken);
             s.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}, {kComFalse, {}, u"gone"_s}});
         },
         kBroken + u"; disable unanswered: terminal may still be disabled until its link ends"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedTermSdk fresh;
        // Each case gets a fresh double and, below, fresh attempts, so no earlier case's answers
        // or writes carry into it.
        std::swap(sdk, fresh);
        attempts = {};
        scriptATerminal(sdk, kAllDiffer);
        c.script(sdk);

        const TerminalResult result = apply();

        EXPECT_FALSE(isSuccess(result.outcome));
        EXPECT_EQ(result.reason, c.reason);
    }
}

// The first attempt breaks at the call given; the terminal then holds what it stored, and a
// second attempt (the runner's retry) starts from what the first one did.
struct RetryCase {
    const char* name;
    // Call 1 to 5 are the open and the reads, which come before any of these.
    int brokenCall;  // 6 the disable, 7 to 9 the writes, 10 the enable, 11 to 13 the read-back
    QString firstWritten;
    // Empty when the first attempt leaves no write unknown.
    QString firstUnknown;  // the end of the first row's reason
    // Written by the first attempt though its answer was lost: the second reads it as held.
    std::optional<OptionWrite> landedUnanswered;
    // The options the second attempt writes, in order; it writes only what it does not read as
    // already held.
    QStringList secondWrites;
    friend void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }
};

// A break at the second write, call 8, leaves ~APBFO and ~ACWiegand unknown. In the
// MidWritesOneLandedUnanswered case ~APBFO is then marked held, so the retry writes only
// ~ACWiegand. Breaks at the enable or during the read-back come after all three writes, so the
// retry writes nothing.
const RetryCase kRetryCases[] = {
    {"AtTheDisable", 6, {}, {}, {}, {u"WiegandFmt"_s, u"~APBFO"_s, u"~ACWiegand"_s}},
    {"MidWrites",
     8,
     u"WiegandFmt: 34 -> 26"_s,
     u"unknown: ~APBFO, ~ACWiegand"_s,
     {},
     {u"~APBFO"_s, u"~ACWiegand"_s}},
    {"MidWritesOneLandedUnanswered",
     8,
     u"WiegandFmt: 34 -> 26"_s,
     u"unknown: ~APBFO, ~ACWiegand"_s,
     OptionWrite{u"~APBFO"_s, u"1"_s},
     {u"~ACWiegand"_s}},
    {"AtTheEnable", 10, kAllWritten, {}, {}, {}},
    {"DuringTheReadBack", 12, kAllWritten, {}, {}, {}},
};

class ApplyRetried : public Apply, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ApplyRetried, TheRowHoldsWhatEveryAttemptDidAndTheRestartIsStillConfirmed) {
    const RetryCase& c = GetParam();
    scriptATerminal(sdk, kAllDiffer);
    // The restart is asked for on both attempts, but the first breaks before reaching it.
    settings.restart = true;
    settings.restartPoll = std::chrono::milliseconds(1);
    sdk.raiseAtCall(c.brokenCall, kBroken);

    const TerminalResult first = apply();

    EXPECT_EQ(statusName(first.outcome), statusName(TerminalStatus::LinkError));
    EXPECT_EQ(changesText(first.changes), c.firstWritten);
    if (c.firstUnknown.isEmpty()) {
        EXPECT_FALSE(first.reason.contains(u"unknown"_s)) << first.reason.toStdString();
    } else {
        EXPECT_TRUE(first.reason.endsWith(c.firstUnknown)) << first.reason.toStdString();
    }
    // The first attempt never reaches the restart.
    EXPECT_THAT(sdk.calls(), ::testing::Not(::testing::Contains(u"RestartTerminal(1)"_s)));

    if (c.landedUnanswered) {
        QHash<QString, QString> held = sdk.heldOptions();
        // Marks the write that landed despite its lost answer as held, so the retry reads it as
        // already set.
        held.insert(c.landedUnanswered->name, c.landedUnanswered->value);
        sdk.holdOptions(held);
    }
    const qsizetype before = sdk.calls().size();
    const TerminalResult second = apply();

    EXPECT_EQ(statusName(second.outcome), statusName(TerminalStatus::Done))
        << second.reason.toStdString();
    // The retry reports every change from both attempts, including those it did not write itself.
    EXPECT_EQ(changesText(second.changes), kAllWritten);
    EXPECT_EQ(second.reason, QString());
    const QStringList secondCalls = callsFrom(before);
    QStringList written;
    for (const QString& call : secondCalls.filter(u"WriteOption"_s)) {
        // Takes the option name from a call such as "WriteOption(1, ~APBFO, 1)", giving "~APBFO".
        written.append(call.section(u", "_s, 1, 1));
    }
    EXPECT_EQ(written, c.secondWrites);
    // The restart is sent exactly once, by the retry.
    EXPECT_EQ(secondCalls.count(u"RestartTerminal(1)"_s), 1)
        << secondCalls.join(u" | "_s).toStdString();
    EXPECT_EQ(secondCalls.last(), kClose);
    // The backup holds the values before the first write: saved once.
    ASSERT_EQ(backups.size(), 1u);
    // The retry saves no second backup, so the one backup holds the values from before any write.
    EXPECT_EQ(backups[0].current, kAllDiffer);
    // After the retry the terminal holds exactly the desired profile.
    EXPECT_EQ(sdk.heldOptions(), holding(kDesired));
}

INSTANTIATE_TEST_SUITE_P(Points, ApplyRetried, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Apply, ARetryThatCannotReachTheTerminalStillListsTheEarlierWrites) {
    scriptATerminal(sdk, kAllDiffer);
    // Breaking at the second write leaves WiegandFmt acknowledged and the other two unknown.
    sdk.raiseAtCall(8, kBroken);
    apply();
    // Every later open is refused, so the retry never reaches the terminal.
    sdk.setAnswer(u"OpenNetworkLink"_s, {kComFalse, {}, u"Terminal 127.0.0.3: nothing answers"_s});

    const TerminalResult second = apply();

    EXPECT_EQ(statusName(second.outcome), statusName(TerminalStatus::Unreachable));
    EXPECT_EQ(changesText(second.changes), u"WiegandFmt: 34 -> 26"_s);
    // The retry adds the still-unknown writes to the open failure's reason.
    EXPECT_EQ(second.reason, u"Terminal 127.0.0.3: nothing answers; unknown: ~APBFO, ~ACWiegand"_s);
}

TEST_F(Apply, ARetryOfATerminalNobodyWroteIsStillUnchanged) {
    scriptATerminal(sdk, kDesired);
    // Call 3 is the first option read, so the break happens before anything is written.
    sdk.raiseAtCall(3, kBroken);
    EXPECT_EQ(statusName(apply().outcome), statusName(TerminalStatus::LinkError));

    const TerminalResult second = apply();

    EXPECT_EQ(statusName(second.outcome), statusName(TerminalStatus::Unchanged));
    EXPECT_THAT(second.changes, IsEmpty());
    // The retry finds nothing to change, so no restart is sent even though one was asked for.
    EXPECT_THAT(sdk.calls().filter(u"RestartTerminal"_s), IsEmpty());
}

TEST_F(Apply, AStopDuringTheRestartWaitEndsItAtOnce) {
    scriptATerminal(sdk, kAllDiffer);
    settings.restart = true;
    settings.restartPoll = std::chrono::milliseconds(200);
    // The wait would last 20 s. The thread below stops it after about 300 ms, at 200 ms polls, so
    // a late stop would make this test far slower.
    settings.restartWait = std::chrono::milliseconds(20000);
    sdk.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}});
    sdk.setAnswer(u"OpenNetworkLink"_s, {kComFalse, {}, u"restarting"_s});
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });

    const TerminalResult result = apply();
    // Joined after apply() returns, so the stop has already been seen.
    stopper.join();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Stopped));
    EXPECT_EQ(result.reason, u"restart sent, not confirmed: stopped"_s);
    // Writes acknowledged before the restart stay in the result.
    EXPECT_EQ(changesText(result.changes), kAllWritten);
}

// --- Stages -------------------------------------------------------------------------------------

const QString kReading = u"reading @ "_s + kOpen;

struct StageCase {
    const char* name;
    // What the terminal holds before the step runs.
    OptionValues current;
    Script script;
    // Whether this case asks for a restart after the writes.
    bool restart;
    // The stages expected, each with the call made right after it.
    QStringList stages;
    friend void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }
};

// BackingUp and Writing are both reported before the disable, because the backup runs between
// them. Verifying is reported once after the update flight and once more after the link opens
// again following the restart. BackupNotSaved ends with the close after backing up.
const StageCase kStageCases[] = {
    {"NothingToChange", kDesired, {}, false, {kReading}},
    {"Written",
     kOneDiffers,
     {},
     false,
     // The read-back comes back in the writes' flight: it is compared once that flight is in.
     {kReading, u"backing up @ "_s + kDisable, u"writing @ "_s + kDisable,
      u"verifying @ "_s + kClose}},
    {"WrittenAndRestarted",
     kOneDiffers,
     [](TScriptedTermSdk& sdk) {
         // The first open is for the update; the second is the reopening after the restart.
         sdk.queueAnswers(QStringLiteral("OpenNetworkLink"), {{kComTrue}, {kComTrue}});
     },
     true,
     {kReading, u"backing up @ "_s + kDisable, u"writing @ "_s + kDisable,
      u"verifying @ RestartTerminal(1)"_s, u"restarting @ RestartTerminal(1)"_s,
      u"verifying @ ReadOption(1, WiegandFmt)"_s}},
    {"BackupNotSaved", kOneDiffers, {}, false, {kReading, u"backing up @ "_s + kClose}},
    {"DisableRefused",
     kOneDiffers,
     [](TScriptedTermSdk& sdk) {
         sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"),
                          {{kComFalse, {}, QStringLiteral("REJECTED: in use")}});
     },
     false,
     // Nothing was read back: no verifying.
     {kReading, u"backing up @ "_s + kDisable, u"writing @ "_s + kDisable}},
    {"Unreachable",
     kDesired,
     [](TScriptedTermSdk& sdk) {
         sdk.setAnswer(QStringLiteral("OpenNetworkLink"), {kComFalse, {}, u"no answer"_s});
     },
     false,
     {kReading}},
};

class ApplyStages : public Apply, public ::testing::WithParamInterface<StageCase> {};

TEST_P(ApplyStages, AreToldAsTheStepReachesThem) {
    const StageCase& c = GetParam();
    scriptATerminal(sdk, c.current);
    if (c.script) {
        c.script(sdk);
    }
    settings.restart = c.restart;
    settings.restartPoll = std::chrono::milliseconds(1);
    // Only this case sets a backup failure; the fixture's default of none holds for the others.
    if (std::string_view(c.name) == "BackupNotSaved") {
        backupProblem = u"disk full"_s;
    }

    apply();

    EXPECT_THAT(stagesSeen(), ElementsAreArray(c.stages))
        << sdk.calls().join(u" | "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Site, ApplyStages, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanStages, ReadingIsToldBeforeTheOpeningAndNothingElse) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk, kAllDiffer);
    QStringList seen;
    planTerminal(sdk, kAddress, kDesired, {}, [&](TerminalStage stage) {
        // Each stage is recorded with the number of calls made so far.
        seen.append(stageName(stage) + QString::number(sdk.calls().size()));
    });
    // Zero calls had been made, so Reading is reported before the open, and it is the only stage
    // planning reports.
    EXPECT_THAT(seen, ElementsAre(u"reading0"_s));
}

TEST(Stages, HaveTheirNames) {
    const std::pair<TerminalStage, const char*> names[] = {
        {TerminalStage::Queued, "queued"},        {TerminalStage::Reading, "reading"},
        {TerminalStage::BackingUp, "backing up"}, {TerminalStage::Writing, "writing"},
        {TerminalStage::Verifying, "verifying"},  {TerminalStage::Restarting, "restarting"},
        {TerminalStage::Finished, "finished"}};
    for (const auto& [stage, name] : names) {
        EXPECT_EQ(stageName(stage), QString::fromLatin1(name));
    }
}

// --- Restart alone ------------------------------------------------------------------------------

struct RestartCase {
    const char* name;
    // Extra arming of the double for this case.
    Script script;
    // An empty string means no serial number check.
    QString expectedSerial;
    TerminalStatus outcome;
    QString reason;  // "..." at its end: starts with the rest
    // Empty means the calls are not compared: in NotBackInTime the number of reopenings depends on
    // timing.
    QStringList calls;
    // Each stage paired with the call count at the moment it was reported.
    QStringList stages;
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

const QString kRestart = u"RestartTerminal(1)"_s;
const QString kReadSerial = u"ReadSerialNumber(1)"_s;

// Restarting is reported after two calls, the open and the serial read, before RestartTerminal. In
// AnswerLost, call 3 is RestartTerminal itself. A serial mismatch closes the link without sending
// a restart.
const RestartCase kRestartCases[] = {
    {"TakenAndBack",
     [](TScriptedTermSdk& sdk) {
         // Still restarting at the first try, back at the second.
         sdk.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}, {kComFalse, {}, u"restarting"_s}});
     },
     {},
     TerminalStatus::Done,
     {},
     {kOpen, kReadSerial, kRestart, kOpen, kOpen, kClose},
     {u"reading0"_s, u"restarting2"_s}},
    {"TheExpectedSerialNumber",
     {},
     kSerial,
     TerminalStatus::Done,
     {},
     {kOpen, kReadSerial, kRestart, kOpen, kClose},
     {u"reading0"_s, u"restarting2"_s}},
    {"AnotherSerialNumberIsNotRestarted",
     {},
     u"TG0999"_s,
     TerminalStatus::Refused,
     u"Terminal 127.0.0.3 has serial number \"TG0042\", not the expected \"TG0999\": nothing written"_s,
     {kOpen, kReadSerial, kClose},
     {u"reading0"_s}},
    {"Refused",
     [](TScriptedTermSdk& sdk) {
         sdk.setAnswer(u"RestartTerminal"_s, {kComFalse, {}, u"REJECTED: door open"_s});
     },
     {},
     TerminalStatus::Refused,
     u"restart refused: REJECTED: door open"_s,
     {kOpen, kReadSerial, kRestart, kClose},
     {u"reading0"_s, u"restarting2"_s}},
    {"AnswerLost",
     [](TScriptedTermSdk& sdk) { sdk.raiseAtCall(3, kBroken); },
     {},
     TerminalStatus::LinkError,
     u"restart sent, not confirmed: "_s + kBroken,
     {kOpen, kReadSerial, kRestart},
     {u"reading0"_s, u"restarting2"_s}},
    {"NotBackInTime",
     [](TScriptedTermSdk& sdk) {
         sdk.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}});
         sdk.setAnswer(u"OpenNetworkLink"_s, {kComFalse, {}, u"no answer"_s});
     },
     {},
     TerminalStatus::Unreachable,
     u"Terminal 127.0.0.3 did not answer within ..."_s,
     {},
     {u"reading0"_s, u"restarting2"_s}},
    {"Unreachable",
     [](TScriptedTermSdk& sdk) {
         sdk.setAnswer(u"OpenNetworkLink"_s, {kComFalse, {}, u"nothing answers"_s});
     },
     {},
     TerminalStatus::Unreachable,
     u"nothing answers"_s,
     {kOpen},
     {u"reading0"_s}},
};

class RestartAlone : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartAlone, IsDoneOnlyWhenTakenAndAnsweredAgainAndWritesNothing) {
    const RestartCase& c = GetParam();
    TScriptedTermSdk sdk;
    // A restart-only step reads the serial number and no options.
    sdk.setAnswer(u"ReadSerialNumber"_s, {kComTrue, kSerial});
    if (c.script) {
        c.script(sdk);
    }
    ApplySettings settings;
    settings.restartPoll = std::chrono::milliseconds(1);
    // A 50 ms wait at 1 ms polls keeps NotBackInTime short.
    settings.restartWait = std::chrono::milliseconds(50);
    const std::atomic<bool> stop{false};
    QStringList stages;

    const TerminalResult result =
        restartOnlyTerminal(sdk, kAddress, c.expectedSerial, settings, stop, [&](TerminalStage s) {
            stages.append(stageName(s) + QString::number(sdk.calls().size()));
        });

    EXPECT_EQ(statusName(result.outcome), statusName(c.outcome));
    if (c.reason.endsWith(u"..."_s)) {
        EXPECT_TRUE(result.reason.startsWith(c.reason.chopped(3))) << result.reason.toStdString();
    } else {
        EXPECT_EQ(result.reason, c.reason);
    }
    EXPECT_THAT(result.changes, IsEmpty());
    if (!c.calls.isEmpty()) {
        EXPECT_THAT(sdk.calls(), ElementsAreArray(c.calls));
    }
    // Restarting on its own makes no write of any kind, and the filter catches any call name
    // containing "Write".
    EXPECT_THAT(sdk.calls().filter(u"Write"_s), IsEmpty());
    EXPECT_THAT(sdk.calls().filter(u"SetTerminalEnabled"_s), IsEmpty());
    EXPECT_THAT(stages, ElementsAreArray(c.stages));
}

INSTANTIATE_TEST_SUITE_P(Site, RestartAlone, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RestartAlone, AStopDuringTheWaitIsNotDone) {
    TScriptedTermSdk sdk;
    sdk.setAnswer(u"ReadSerialNumber"_s, {kComTrue, kSerial});
    // Only the opening succeeds; every reopening after the restart is refused, so the wait runs
    // until the stop.
    sdk.queueAnswers(u"OpenNetworkLink"_s, {{kComTrue}});
    sdk.setAnswer(u"OpenNetworkLink"_s, {kComFalse, {}, u"restarting"_s});
    ApplySettings settings;
    settings.restartPoll = std::chrono::milliseconds(100);
    settings.restartWait = std::chrono::milliseconds(20000);
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set at about 200 ms, two polls into a 20 s wait.
        stop = true;
    });

    const TerminalResult result = restartOnlyTerminal(sdk, kAddress, {}, settings, stop);
    stopper.join();

    EXPECT_EQ(statusName(result.outcome), statusName(TerminalStatus::Stopped));
    // A stop during the wait leaves the restart sent but not confirmed, which is not Done.
    EXPECT_EQ(result.reason, u"restart sent, not confirmed: stopped"_s);
}

// --- Discover -----------------------------------------------------------------------------------

struct DiscoverCase {
    const char* name;
    // Arms the double for this address.
    Script script;
    // What is expected to answer at the address.
    DiscoveredTerminal::Answer answer;
    QStringList identity;  // serial number, product name, firmware version
    // The open failure or link error message; empty when everything answered.
    QString reason;
    // The exact calls, which show the link is closed only after a full identity.
    QStringList calls;
    friend void PrintTo(const DiscoverCase& c, std::ostream* out) { *out << c.name; }
};

void answerIdentity(TScriptedTermSdk& sdk) {
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, kSerial});
    sdk.setAnswer(QStringLiteral("ReadProductName"), {kComTrue, QStringLiteral("DX-40")});
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, QStringLiteral("Ver 6.60")});
}

Script notOpened(OpenFailure failure) {
    // The failure kind is captured by value, so the returned script holds its own copy.
    return [=](TScriptedTermSdk& sdk) {
        sdk.setAnswer(QStringLiteral("OpenNetworkLink"),
                      {kComFalse, {}, QStringLiteral("Terminal 127.0.0.3: no link")});
        // The open failure kind is what tells the cases below apart, since the refusal message is
        // the same in each.
        sdk.setOpenFailure(failure);
    };
}

const QStringList kIdentityReads = {u"ReadSerialNumber(1)"_s, u"ReadProductName(1)"_s,
                                    u"ReadFirmwareVersion(1)"_s};

// Busy maps to Busy. NotATerminal and LinkRefused both map to NotATerminal. NoConnection maps to
// Nothing, and NoResources maps to ToolError. When the link breaks at call 3, the product name
// read, the serial number already read is kept, the answer stays Terminal and no close follows.
const DiscoverCase kDiscoverCases[] = {
    {"Terminal",
     answerIdentity,
     DiscoveredTerminal::Answer::Terminal,
     {kSerial, u"DX-40"_s, u"Ver 6.60"_s},
     {},
     QStringList{kOpen} + kIdentityReads + QStringList{kClose}},
    {"LinkBrokeDuringTheIdentity",
     [](TScriptedTermSdk& sdk) {
         answerIdentity(sdk);
         sdk.raiseAtCall(3, kBroken);
     },
     DiscoveredTerminal::Answer::Terminal,
     {kSerial, u""_s, u""_s},
     kBroken,
     {kOpen, u"ReadSerialNumber(1)"_s, u"ReadProductName(1)"_s}},
    {"Busy",
     notOpened(OpenFailure::Busy),
     DiscoveredTerminal::Answer::Busy,
     {u""_s, u""_s, u""_s},
     u"Terminal 127.0.0.3: no link"_s,
     {kOpen}},
    {"NotATerminal",
     notOpened(OpenFailure::NotATerminal),
     DiscoveredTerminal::Answer::NotATerminal,
     {u""_s, u""_s, u""_s},
     u"Terminal 127.0.0.3: no link"_s,
     {kOpen}},
    {"LinkRefused",
     notOpened(OpenFailure::LinkRefused),
     DiscoveredTerminal::Answer::NotATerminal,
     {u""_s, u""_s, u""_s},
     u"Terminal 127.0.0.3: no link"_s,
     {kOpen}},
    {"NoConnection",
     notOpened(OpenFailure::NoConnection),
     DiscoveredTerminal::Answer::Nothing,
     {u""_s, u""_s, u""_s},
     u"Terminal 127.0.0.3: no link"_s,
     {kOpen}},
    // No socket could be made here: that says nothing of the address.
    {"NoResources",
     notOpened(OpenFailure::NoResources),
     DiscoveredTerminal::Answer::ToolError,
     {u""_s, u""_s, u""_s},
     u"Terminal 127.0.0.3: no link"_s,
     {kOpen}},
};

class Discover : public ::testing::TestWithParam<DiscoverCase> {};

TEST_P(Discover, TellsWhatAnswersAtTheAddress) {
    TScriptedTermSdk sdk;
    GetParam().script(sdk);

    const DiscoveredTerminal found = discoverTerminal(sdk, kAddress);

    EXPECT_EQ(found.address, kAddress);
    // Compared as integers, because the enum has no printer for the test output.
    EXPECT_EQ(int(found.answer), int(GetParam().answer));
    // The identity is compared as one list, so an empty field shows in its own place.
    EXPECT_THAT((QStringList{found.serialNumber, found.productName, found.firmwareVersion}),
                ElementsAreArray(GetParam().identity));
    EXPECT_EQ(found.reason, GetParam().reason);
    EXPECT_THAT(sdk.calls(), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(Addresses, Discover, ::testing::ValuesIn(kDiscoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::test
