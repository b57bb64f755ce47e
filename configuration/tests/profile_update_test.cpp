// The one update procedure behind the window's "Update" and the site tool's apply, on the
// scripted SDK double, under each policy and each fault a terminal or its link can bring.

#include "configuration/profile_update.h"
#include "configuration/role_profile.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pairvane::test {

using namespace Qt::StringLiterals;

namespace {

using ::testing::ElementsAreArray;
using Script = std::function<void(TScriptedTermSdk&)>;
using State = WriteResult::State;

// The exact texts the scripted SDK records for the disable and the enable; the tests match them
// against the SDK calls filtered by name.
const QString kDisable = QStringLiteral("SetTerminalEnabled(1, 0)");
const QString kEnable = QStringLiteral("SetTerminalEnabled(1, -1)");
// Every injected break raises this message, and every broken case expects it back as the link
// error.
const QString kBroken = QStringLiteral("Terminal 127.0.0.3: no reply within 5 s");

// The eleven writes of the Master profile. Under the window's policy call 1 is the disable and
// calls 2 to 12 the writes; under the site's, call 1 is the disable, 2 to 12 the writes, 13 the
// enable and 14 to 24 the reads back.
const std::vector<OptionChange> kChanges = allWrites(roleProfile(Role::Master));

// What the terminal said to a request that is not a write: "-" not sent, "ok", or "no: REASON".
QString answerText(const TerminalAnswer& answer) {
    // A request that was not sent reads "-" whatever its other fields hold, so a skipped request
    // never looks refused.
    if (!answer.sent) {
        return QStringLiteral("-");
    }
    // A refusal without a reason reads "no: "; the cases expect this for a request cut off by a
    // break, e.g. the disable under breakAt(1).
    return answer.ok ? QStringLiteral("ok") : QStringLiteral("no: ") + answer.reason;
}

// One letter per write: W written, R refused, U unanswered, N not sent.
QString statesText(const std::vector<WriteResult>& writes) {
    QString states;
    for (const WriteResult& write : writes) {
        // Any other state prints as N.
        states += write.state == State::Written      ? u'W'
                  : write.state == State::Refused    ? u'R'
                  : write.state == State::Unanswered ? u'U'
                                                     : u'N';
    }
    return states;
}

QStringList changesText(const std::vector<OptionChange>& changes) {
    QStringList texts;
    for (const OptionChange& change : changes) {
        // Prints "name:from -> to", the form the expected mismatches use, e.g. "~APBFO:0 -> 1".
        texts.append(change.name + u':' + change.from + QStringLiteral(" -> ") + change.to);
    }
    return texts;
}

// Makes WriteOption refuse one named option with "REJECTED", which the test loop expects as the
// reason of every refused write.
Script refuseWrite(QString option) {
    return [=](TScriptedTermSdk& sdk) {
        sdk.setOptionAnswer(QStringLiteral("WriteOption"), option,
                            {kComFalse, {}, QStringLiteral("REJECTED")});
    };
}

// Call numbers count every SDK call from 1. Under both policies call 1 is the disable and call 2
// the first write, so breakAt(8) hits the seventh write.
Script breakAt(int call) {
    return [=](TScriptedTermSdk& sdk) { sdk.raiseAtCall(call, kBroken); };
}

// Answers successive SetTerminalEnabled calls in order: the first answers the disable, the second
// the enable. For example, {kComTrue} then kBusy lets the disable through and refuses the enable.
Script answerEnabling(std::vector<TScriptedTermSdk::Answer> answers) {
    return [=](TScriptedTermSdk& sdk) {
        sdk.queueAnswers(QStringLiteral("SetTerminalEnabled"), answers);
    };
}

const TScriptedTermSdk::Answer kBusy{kComFalse, {}, QStringLiteral("BUSY")};

struct Fault {
    const char* name;
    UpdatePolicy policy;
    // Empty means the SDK answers with its own defaults.
    Script script = {};
    // The terminal holds every option as "old" and stores what it acknowledges; without this
    // each read answers what the script says.
    bool hold = true;
    // The stop flag is set before updateProfile starts, so the update sees it before any write.
    bool stop = false;
    // What updateProfile returns.
    QString disable = QStringLiteral("ok");
    // One letter per change in kChanges; the default is all eleven written.
    QString writes = QStringLiteral("WWWWWWWWWWW");
    // "-" because the window's policy sends no enable.
    QString enable = QStringLiteral("-");
    bool readBack = false;
    QString readBackRefusal = {};
    QStringList mismatches = {};
    QString linkError = {};
    bool stopped = false;
    bool mayBeLeftDisabled = false;
    // What it sent.
    QStringList enableCalls = {};
    // Counts WriteOption calls in the SDK's record, including one that broke.
    qsizetype writesSent = 11;
    // Batch sizes as the SDK reports them: 12 under the window's policy is the disable plus eleven
    // writes, 23 under the site's is eleven writes, the enable and eleven reads. The list is empty
    // when no batch is sent, as after a refused site disable.
    std::vector<std::size_t> flights = {};
    friend void PrintTo(const Fault& c, std::ostream* out) { *out << c.name; }
};

// The window's update leaves the terminal disabled: enableAfterUpdate() follows once the
// installer has read the outcome.
const Fault kFaults[] = {
    // --- the window's policy: the disable in the writes' flight, no enable, no read back
    {.name = "Window_AllWritten",
     .policy = kWindowUpdate,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_DisableRefused",
     .policy = kWindowUpdate,
     .script = answerEnabling({kBusy}),
     .disable = u"no: BUSY"_s,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_FirstWriteRefused",
     .policy = kWindowUpdate,
     .script = refuseWrite(u"ExtWiegandInFmt"_s),
     .writes = u"RWWWWWWWWWW"_s,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_MiddleWriteRefused",
     .policy = kWindowUpdate,
     .script = refuseWrite(u"~APBFO"_s),
     .writes = u"WWWWWWRWWWW"_s,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_LastWriteRefused",
     .policy = kWindowUpdate,
     .script = refuseWrite(u"WiegandID"_s),
     .writes = u"WWWWWWWWWWR"_s,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_BrokenAtTheDisable",
     .policy = kWindowUpdate,
     .script = breakAt(1),
     .disable = u"no: "_s,
     .writes = u"UUUUUUUUUUU"_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 0,
     .flights = {12}},
    {.name = "Window_BrokenAtTheFirstWrite",
     .policy = kWindowUpdate,
     .script = breakAt(2),
     .writes = u"UUUUUUUUUUU"_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 1,
     .flights = {12}},
    {.name = "Window_BrokenAtTheSeventhWrite",
     .policy = kWindowUpdate,
     .script = breakAt(8),
     .writes = u"WWWWWWUUUUU"_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 7,
     .flights = {12}},
    {.name = "Window_BrokenAtTheLastWrite",
     .policy = kWindowUpdate,
     .script = breakAt(12),
     .writes = u"WWWWWWWWWWU"_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {12}},
    {.name = "Window_StopBeforeTheWrites",
     .policy = kWindowUpdate,
     .stop = true,
     .writes = u"NNNNNNNNNNN"_s,
     .stopped = true,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 0,
     .flights = {1}},

    // --- the site's policy: the disable alone first; the enable and the reads back in the
    // writes' flight
    {.name = "Site_AllWritten",
     .policy = kSiteUpdate,
     .enable = u"ok"_s,
     .readBack = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_DisableRefused",
     .policy = kSiteUpdate,
     .script = answerEnabling({kBusy}),
     .disable = u"no: BUSY"_s,
     .writes = u"NNNNNNNNNNN"_s,
     .enable = u"ok"_s,
     .enableCalls = {kDisable, kEnable},
     .writesSent = 0},
    {.name = "Site_DisableAndEnableRefused",
     .policy = kSiteUpdate,
     .script = answerEnabling({kBusy, {kComFalse, {}, QStringLiteral("NOT_READY")}}),
     .disable = u"no: BUSY"_s,
     .writes = u"NNNNNNNNNNN"_s,
     .enable = u"no: NOT_READY"_s,
     .enableCalls = {kDisable, kEnable},
     .writesSent = 0},
    {.name = "Site_DisableRefusedThenBrokenAtTheEnable",
     .policy = kSiteUpdate,
     .script =
         [](TScriptedTermSdk& sdk) {
             // The disable is refused, so the enable becomes call 2, and the break lands there.
             answerEnabling({kBusy})(sdk);
             breakAt(2)(sdk);
         },
     .disable = u"no: BUSY"_s,
     .writes = u"NNNNNNNNNNN"_s,
     .enable = u"no: "_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable, kEnable},
     .writesSent = 0},
    // A refused option keeps its old value; it was not written, so it is no mismatch.
    {.name = "Site_FirstWriteRefused",
     .policy = kSiteUpdate,
     .script = refuseWrite(u"ExtWiegandInFmt"_s),
     .writes = u"RWWWWWWWWWW"_s,
     .enable = u"ok"_s,
     .readBack = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_MiddleWriteRefused",
     .policy = kSiteUpdate,
     .script = refuseWrite(u"~APBFO"_s),
     .writes = u"WWWWWWRWWWW"_s,
     .enable = u"ok"_s,
     .readBack = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_LastWriteRefused",
     .policy = kSiteUpdate,
     .script = refuseWrite(u"WiegandID"_s),
     .writes = u"WWWWWWWWWWR"_s,
     .enable = u"ok"_s,
     .readBack = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    // Nothing was written after a disable that got no answer, and the terminal may have
    // stopped.
    {.name = "Site_BrokenAtTheDisable",
     .policy = kSiteUpdate,
     .script = breakAt(1),
     .disable = u"no: "_s,
     .writes = u"NNNNNNNNNNN"_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 0},
    {.name = "Site_BrokenAtTheFirstWrite",
     .policy = kSiteUpdate,
     .script = breakAt(2),
     .writes = u"UUUUUUUUUUU"_s,
     .enable = u"no: "_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 1,
     .flights = {23}},
    {.name = "Site_BrokenAtTheSeventhWrite",
     .policy = kSiteUpdate,
     .script = breakAt(8),
     .writes = u"WWWWWWUUUUU"_s,
     .enable = u"no: "_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .writesSent = 7,
     .flights = {23}},
    {.name = "Site_BrokenAtTheLastWrite",
     .policy = kSiteUpdate,
     .script = breakAt(12),
     .writes = u"WWWWWWWWWWU"_s,
     .enable = u"no: "_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable},
     .flights = {23}},
    {.name = "Site_BrokenAtTheEnable",
     .policy = kSiteUpdate,
     .script = breakAt(13),
     .enable = u"no: "_s,
     .linkError = kBroken,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_BrokenAtAReadBack",
     .policy = kSiteUpdate,
     .script = breakAt(20),
     .enable = u"ok"_s,
     .linkError = kBroken,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_EnableRefused",
     .policy = kSiteUpdate,
     .script = answerEnabling({{kComTrue}, kBusy}),
     .enable = u"no: BUSY"_s,
     .readBack = true,
     .mayBeLeftDisabled = true,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    // A terminal that acknowledges ~APBFO but keeps "0".
    {.name = "Site_ReadBackDiffers",
     .policy = kSiteUpdate,
     .script =
         [](TScriptedTermSdk& sdk) {
             // With hold off, every read answers its profile value except ~APBFO, which reads "0".
             // That gives the single mismatch, with the read value as from and the profile value
             // as to.
             for (const OptionWrite& option : roleProfile(Role::Master)) {
                 sdk.setOptionAnswer(QStringLiteral("ReadOption"), option.name,
                                     {kComTrue, option.value});
             }
             sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("~APBFO"),
                                 {kComTrue, QStringLiteral("0")});
         },
     .hold = false,
     .enable = u"ok"_s,
     .readBack = true,
     .mismatches = {u"~APBFO:0 -> 1"_s},
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_ReadBackRefused",
     .policy = kSiteUpdate,
     .script =
         [](TScriptedTermSdk& sdk) {
             // One refused read yields readBackRefusal and no readBack, since readBack keeps its
             // default of false in this case.
             sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("WGPulseInterval"),
                                 {kComFalse, {}, QStringLiteral("NOT_FOUND")});
         },
     .enable = u"ok"_s,
     .readBackRefusal = u"NOT_FOUND"_s,
     .enableCalls = {kDisable, kEnable},
     .flights = {23}},
    {.name = "Site_StopBeforeTheWrites",
     .policy = kSiteUpdate,
     .stop = true,
     .writes = u"NNNNNNNNNNN"_s,
     .enable = u"ok"_s,
     .stopped = true,
     .enableCalls = {kDisable, kEnable},
     .writesSent = 0,
     .flights = {1}},
};

class UpdateProfile : public ::testing::TestWithParam<Fault> {};

TEST_P(UpdateProfile, ReturnsWhatTheTerminalAnsweredAndSendsOnlyWhatThePolicySays) {
    const Fault& fault = GetParam();
    TScriptedTermSdk sdk;
    // Every option starts as "old", so each acknowledged write visibly changes what the terminal
    // holds.
    if (fault.hold) {
        QHash<QString, QString> old;
        for (const OptionChange& change : kChanges) {
            old.insert(change.name, QStringLiteral("old"));
        }
        sdk.holdOptions(old);
    }
    // The script runs after holdOptions, so its answers apply on top of the held values.
    if (fault.script) {
        fault.script(sdk);
    }
    // The stop flag is a const atomic passed by pointer.
    const std::atomic<bool> stop{fault.stop};

    const ProfileUpdate update = updateProfile(sdk, kChanges, fault.policy, &stop);

    EXPECT_EQ(answerText(update.disable), fault.disable);
    EXPECT_EQ(statesText(update.writes), fault.writes);
    EXPECT_EQ(answerText(update.enable), fault.enable);
    EXPECT_EQ(update.readBack.has_value(), fault.readBack);
    EXPECT_EQ(update.readBackRefusal, fault.readBackRefusal);
    EXPECT_THAT(changesText(update.mismatches()), ElementsAreArray(fault.mismatches));
    EXPECT_EQ(update.linkError.value_or(QString()), fault.linkError);
    EXPECT_EQ(update.stopped, fault.stopped);
    EXPECT_EQ(update.mayBeLeftDisabled(), fault.mayBeLeftDisabled);
    // allWritten holds only when every letter is W.
    EXPECT_EQ(update.allWritten(), !fault.writes.contains(u'R') && !fault.writes.contains(u'U') &&
                                       !fault.writes.contains(u'N'));

    // Each write in the order asked for, acknowledged ones in written() whatever came after.
    ASSERT_EQ(update.writes.size(), kChanges.size());
    // In the broken cases, writes acknowledged before the break stay in written(); with breakAt(8)
    // the first six are kept.
    std::vector<OptionChange> acknowledged;
    for (std::size_t i = 0; i < kChanges.size(); ++i) {
        EXPECT_EQ(update.writes[i].change, kChanges[i]);
        if (update.writes[i].state == State::Written) {
            acknowledged.push_back(kChanges[i]);
        }
        // Only refused writes carry a reason, and refuseWrite is the only script that refuses
        // writes, so that reason is always "REJECTED".
        EXPECT_EQ(update.writes[i].reason, update.writes[i].state == State::Refused
                                               ? QStringLiteral("REJECTED")
                                               : QString());
    }
    EXPECT_EQ(update.written(), acknowledged);
    if (update.readBack) {
        // Read back in the profile's order, as the terminal holds them now.
        ASSERT_EQ(update.readBack->size(), kChanges.size());
        for (std::size_t i = 0; i < kChanges.size(); ++i) {
            EXPECT_EQ((*update.readBack)[i].name, kChanges[i].name);
        }
    }

    // filter keeps the calls that contain the text, so only the enabling calls are compared, in
    // order.
    EXPECT_THAT(sdk.calls().filter(QStringLiteral("SetTerminalEnabled")),
                ElementsAreArray(fault.enableCalls));
    EXPECT_EQ(sdk.calls().filter(QStringLiteral("WriteOption")).size(), fault.writesSent);
    // Checks that the policy groups the calls into the expected batches.
    EXPECT_EQ(sdk.flights(), fault.flights);
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdateProfile, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateProfile, HoldsWhatTheTerminalNowHoldsAfterTheSitesUpdate) {
    TScriptedTermSdk sdk;
    // Only ~APBFO is held at first; WiegandID is not held until the write.
    sdk.holdOptions({{QStringLiteral("~APBFO"), QStringLiteral("0")}});
    const std::vector<OptionChange> changes{
        {QStringLiteral("~APBFO"), QStringLiteral("0"), QStringLiteral("1")},
        {QStringLiteral("WiegandID"), {}, QStringLiteral("9")}};

    // Called without a stop flag.
    const ProfileUpdate update = updateProfile(sdk, changes, kSiteUpdate);

    ASSERT_TRUE(update.readBack.has_value());
    // The reads back give the values the terminal holds after the writes, in the order of the
    // changes.
    EXPECT_EQ(*update.readBack, (OptionValues{{QStringLiteral("~APBFO"), QStringLiteral("1")},
                                              {QStringLiteral("WiegandID"), QStringLiteral("9")}}));
    // A write the terminal acknowledges for an option it did not hold before makes it hold that
    // value.
    EXPECT_EQ(sdk.heldOptions().value(QStringLiteral("WiegandID")), QStringLiteral("9"));
}

struct EnableCase {
    const char* name;
    bool closeLink;
    Script script;
    QString enable;
    QString linkError;
    QStringList calls;
    friend void PrintTo(const EnableCase& c, std::ostream* out) { *out << c.name; }
};

// Call numbers count from the enable: breakAt(1) breaks the enable and no close follows, while
// breakAt(2) breaks the close after a good enable. A refused enable is still followed by the
// close.
const EnableCase kEnableCases[] = {
    {"Enabled", false, {}, u"ok"_s, {}, {kEnable}},
    {"EnabledThenClosed", true, {}, u"ok"_s, {}, {kEnable, u"CloseLink()"_s}},
    {"RefusedThenClosed",
     true,
     answerEnabling({kBusy}),
     u"no: BUSY"_s,
     {},
     {kEnable, u"CloseLink()"_s}},
    {"BrokenAtTheEnable", true, breakAt(1), u"no: "_s, kBroken, {kEnable}},
    {"BrokenAtTheClose", true, breakAt(2), u"ok"_s, kBroken, {kEnable, u"CloseLink()"_s}},
};

class EnableAfterUpdate : public ::testing::TestWithParam<EnableCase> {};

TEST_P(EnableAfterUpdate, EnablesThenClosesTheLinkWhenAsked) {
    TScriptedTermSdk sdk;
    if (GetParam().script) {
        GetParam().script(sdk);
    }

    // closeLink decides whether CloseLink() follows the enable.
    const EnableResult result = enableAfterUpdate(sdk, GetParam().closeLink);

    EXPECT_EQ(answerText(result.enable), GetParam().enable);
    EXPECT_EQ(result.linkError.value_or(QString()), GetParam().linkError);
    EXPECT_THAT(sdk.calls(), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(Answers, EnableAfterUpdate, ::testing::ValuesIn(kEnableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NotWrittenLine, NamesTheOptionAndWhyOnOneLine) {
    const OptionChange change{QStringLiteral("~APBFO"), {}, QStringLiteral("1")};
    // A newline in the reason is written as \x0A, so the message stays on one line.
    EXPECT_EQ(notWrittenLine({change, State::Refused, QStringLiteral("REJECTED: no\nyes")}),
              QStringLiteral("Option not written: ~APBFO (REJECTED: no\\x0Ayes)"));
    // An empty reason leaves out the parentheses.
    EXPECT_EQ(notWrittenLine({change, State::Refused, {}}),
              QStringLiteral("Option not written: ~APBFO"));
    // An unanswered write is reported as possibly written.
    EXPECT_EQ(notWrittenLine({change, State::Unanswered, {}}),
              QStringLiteral("Option not written: ~APBFO (no answer before the link broke: it may "
                             "or may not be written)"));
    EXPECT_EQ(notWrittenLine({change, State::NotSent, {}}),
              QStringLiteral("Option not written: ~APBFO (not sent)"));
}

}  // namespace
}  // namespace pairvane::test
