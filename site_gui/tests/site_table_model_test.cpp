// The site window's table on its own: rows from discovery and inventories, the profile status
// from the values read and the role chosen, the states the engine's events walk a row through,
// the counts, and what the engine is handed. Addresses are data only: nothing is dialled.

#include "site_gui/site_table_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pairvane::site_gui {
namespace {

using site::TerminalStage;
using Answer = DiscoveredTerminal::Answer;

// 127.79.2.0/24 is this binary's: nothing listens there, and nothing here dials.
QString addressOf(int host) {
    return QStringLiteral("127.79.2.%1").arg(host);
}

// Every terminal found this way answers as a terminal, with the same product and firmware texts
// and no reason, so the product, firmware and saved-inventory checks below all expect these two
// texts.
DiscoveredTerminal terminalAt(int host, const QString& serial) {
    return {addressOf(host),          Answer::Terminal,           serial,
            QStringLiteral("Door 9"), QStringLiteral("Ver 6.60"), {}};
}

// Dereferences the parse result unchecked, which relies on addressOf giving a well-formed address
// for the hosts used here; the serial defaults to empty, and one test relies on that to show an
// empty inventory serial leaving a discovered one in place.
site::InventoryEntry inventoryEntry(int host, Role role, const QString& serial = {}) {
    return {*Ipv4Address::parse(addressOf(host)), role, {}, serial, host};
}

// A terminal's profile with some options set to other values.
OptionValues profileWith(Role role, const std::vector<OptionWrite>& others) {
    // Starts from the role's full profile so every option is present, then overrides by name; a
    // name the profile lacks is ignored, and a name given twice ends with its last value.
    OptionValues values = roleProfile(role);
    for (OptionWrite& value : values) {
        for (const OptionWrite& other : others) {
            if (other.name == value.name) {
                value.value = other.value;
            }
        }
    }
    // For example, Slave with WiegandID set to 5 returns the Slave profile with only that option's
    // value replaced.
    return values;
}

// The plan the engine reports for a terminal holding `current` when asked for `desired`.
TerminalResult planOf(const QString& address, const OptionValues& current,
                      const OptionValues& desired) {
    // The outcome follows the change list alone: no changes gives Unchanged, any change gives
    // Pending; the fixed serial lets tests check that applying a plan takes the plan's serial.
    auto changes = plannedChanges(current, desired, false);
    const auto outcome = changes.empty() ? TerminalStatus::Unchanged : TerminalStatus::Pending;
    return {address, QStringLiteral("SN-PLAN"), outcome, std::move(changes), {}};
}

// Each test gets its own fresh model, so rows, counts and checks never carry over from one test to
// the next.
class ModelTest : public ::testing::Test {
protected:
    // Reads any role of a cell as a string, so display, tooltip and accessible texts can all be
    // compared directly.
    QString cell(int row, int column, int role = Qt::DisplayRole) const {
        return model.data(model.index(row, column), role).toString();
    }

    SiteTableModel model;
};

// Only answers from terminals, busy ones included, become rows; a later answer for a known address
// updates that row rather than adding one.
TEST_F(ModelTest, DiscoveryAddsOneRowPerTerminalAndUpdatesItsOwn) {
    QDateTime clock = QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5));
    // The lambda captures clock by reference, so each later addSecs moves the time the model
    // stamps on rows it sees.
    model.now = [&] { return clock; };
    // Rows follow discovery order, not address order: host 9 is row 0 and the busy host 6 is row
    // 1, while hosts 3, 4 and 5 get no row.
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(9, QStringLiteral("SN-9")),
        {addressOf(3), Answer::Nothing, {}, {}, {}, QStringLiteral("no answer")},
        {addressOf(4), Answer::NotATerminal, {}, {}, {}, QStringLiteral("spoke HTTP")},
        {addressOf(5), Answer::ToolError, {}, {}, {}, QStringLiteral("no socket")},
        {addressOf(6), Answer::Busy, {}, {}, {}, QStringLiteral("another client holds it")},
    });
    ASSERT_EQ(model.rowCount(), 2) << "only terminals get rows, busy ones included";
    EXPECT_EQ(cell(0, SiteTableModel::AddressColumn), addressOf(9));
    EXPECT_EQ(cell(0, SiteTableModel::SerialColumn), u"SN-9");
    EXPECT_EQ(cell(0, SiteTableModel::ProductColumn), u"Door 9");
    EXPECT_EQ(cell(0, SiteTableModel::FirmwareColumn), u"Ver 6.60");
    // The stamp is the clock at merge time in the form year-month-day hours:minutes:seconds.
    EXPECT_EQ(cell(0, SiteTableModel::LastSeenColumn), u"2026-12-13 08:30:05");
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"not read");
    // A busy answer shows its name, a colon and the reason the scan gave.
    EXPECT_EQ(cell(1, SiteTableModel::StateColumn), u"busy: another client holds it");

    // Found again later: the same row, seen again, the busy state gone.
    clock = clock.addSecs(60);
    auto again = terminalAt(6, QStringLiteral("SN-6"));
    // A single terminal merged in returns 1 here.
    EXPECT_EQ(model.mergeDiscovered(again), 1);
    EXPECT_EQ(model.rowCount(), 2);
    // The answer is now a terminal, so the busy state set by the first scan is cleared.
    EXPECT_EQ(cell(1, SiteTableModel::StateColumn), QString());
    EXPECT_EQ(cell(1, SiteTableModel::SerialColumn), u"SN-6");
    // 08:30:05 plus 60 seconds gives 08:31:05, the stamp for this second sighting.
    EXPECT_EQ(cell(1, SiteTableModel::LastSeenColumn), u"2026-12-13 08:31:05");

    // Gone from its address: the row stays, unreachable, still seen when it last answered.
    clock = clock.addSecs(60);
    // The clock now reads 08:32:05, but a row that does not answer keeps its 08:30:05 stamp; its
    // state becomes unreachable, and it adds to the unreachable count.
    model.mergeDiscovered(
        DiscoveredTerminal{addressOf(9), Answer::Nothing, {}, {}, {}, QStringLiteral("timed out")});
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), u"unreachable: timed out");
    EXPECT_EQ(cell(0, SiteTableModel::LastSeenColumn), u"2026-12-13 08:30:05");
    EXPECT_EQ(model.counts().unreachable, 1);
}

// An inventory row keeps its listed serial when a different terminal answers at its address, and
// the state column reports both serials.
TEST_F(ModelTest, AnotherTerminalAtAListedAddressIsNotTakenForTheListedOne) {
    model.mergeInventory({inventoryEntry(7, Role::Master, QStringLiteral("SN-LISTED"))});
    model.mergeDiscovered(terminalAt(7, QStringLiteral("SN-STRANGER")));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.serialNumber(0), u"SN-LISTED");
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn),
              u"refused by terminal: another terminal answers here: serial number SN-STRANGER, "
              u"not SN-LISTED");
    // The engine still gets the listed serial number, so it refuses to write to the stranger.
    const auto targets = model.targetsFor({0});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].serialNumber, u"SN-LISTED");
}

// Discovery first, inventory second: host 2 keeps row 0 and takes the inventory's role, while host
// 10 is new and is appended as row 1.
TEST_F(ModelTest, InventoryAndDiscoveryMergeIntoOneRowPerAddress) {
    model.mergeDiscovered(terminalAt(2, QStringLiteral("SN-2")));
    model.mergeInventory({inventoryEntry(2, Role::Slave),
                          inventoryEntry(10, Role::Master, QStringLiteral("SN-10"))});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowOf(addressOf(2)), 0);
    EXPECT_EQ(model.rowOf(addressOf(10)), 1);
    // rowOf gives -1 both for a well-formed address with no row and for text that is not an
    // address.
    EXPECT_EQ(model.rowOf(addressOf(11)), -1);
    EXPECT_EQ(model.rowOf(QStringLiteral("not an address")), -1);
    EXPECT_EQ(cell(0, SiteTableModel::RoleColumn), u"Slave");
    EXPECT_EQ(cell(0, SiteTableModel::SerialColumn), u"SN-2") << "an empty cell keeps it";
    EXPECT_EQ(cell(1, SiteTableModel::SerialColumn), u"SN-10");

    // clear empties both the rows and the address lookup, so rowOf no longer finds host 2.
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.rowOf(addressOf(2)), -1);
}

// The profile status from the values a plan read, for the role the row has.
TEST_F(ModelTest, ProfileStatusFollowsTheValuesReadAndTheRoleChosen) {
    // The row is a Master, held values are the Slave profile with two options changed, and the
    // plan asks for the Master profile.
    model.mergeInventory({inventoryEntry(1, Role::Master)});
    const OptionValues held =
        profileWith(Role::Slave, {{QStringLiteral("WiegandID"), QStringLiteral("5")},
                                  {QStringLiteral("ExtWGInPulseWidth"), QStringLiteral("50")}});
    // Planned as a Master: three options differ (the role's own among them).
    const OptionValues planned = roleProfile(Role::Master);
    // The plan's changes pair each current value with the desired one, so the model can rebuild
    // the held values without another read.
    model.applyPlan(0, planOf(addressOf(1), held, planned), planned);

    // Three options differ, the role's option and the two overridden ones, out of the 11 in a
    // profile; the tooltip shows one line per difference in the form name: held -> desired.
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 3 of 11");
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn, Qt::ToolTipRole),
              u"ExtWGInPulseWidth: 50 -> 100\n~ACWiegand: 0 -> 1\nWiegandID: 5 -> 0");
    EXPECT_TRUE(model.data(model.index(0, 0), SiteTableModel::DiffersRole).toBool());
    ASSERT_TRUE(model.currentValues(0));
    EXPECT_EQ(*model.currentValues(0), held) << "rebuilt from the plan without another read";
    EXPECT_EQ(model.serialNumber(0), u"SN-PLAN");

    // A Slave it is: only the two others differ now, with no read in between.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The held values are kept, so switching the row to Slave recompares them with the Slave
    // profile: the role's option now matches, leaving 2 of 11, and dataChanged fires for the view.
    model.setRole({0}, Role::Slave);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 2 of 11");
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn, Qt::ToolTipRole),
              u"ExtWGInPulseWidth: 50 -> 100\nWiegandID: 5 -> 0");
}

// The plan was made against the Master profile, but the row is compared with its own role's
// profile: held values equal the Slave profile, so it matches.
TEST_F(ModelTest, ARowThatHoldsItsRolesProfileMatches) {
    model.mergeInventory({inventoryEntry(1, Role::Slave)});
    // Read with the Master profile: only the role's option is in the plan's changes.
    const OptionValues planned = roleProfile(Role::Master);
    model.applyPlan(0, planOf(addressOf(1), roleProfile(Role::Slave), planned), planned);
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"matches");
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn, Qt::ToolTipRole), u"matches");
    EXPECT_FALSE(model.data(model.index(0, 0), SiteTableModel::DiffersRole).toBool());
    // A read fills the profile column but is not an action, so the state column stays empty and no
    // count shows.
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), QString()) << "a read is not an action";
    EXPECT_TRUE(model.countsText().isEmpty());
}

// Only the role column is editable, and a discovered row starts with no role, so its profile
// cannot be judged yet.
TEST_F(ModelTest, RoleEditsThroughTheCellTakeOnlyMasterOrSlave) {
    model.mergeDiscovered(terminalAt(1, QStringLiteral("SN-1")));
    const QModelIndex roleCell = model.index(0, SiteTableModel::RoleColumn);
    EXPECT_TRUE(model.flags(roleCell) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, SiteTableModel::AddressColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.role(0)) << "discovery leaves the role to the person";
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"not read");

    struct Case {
        const char* typed;
        bool taken;
        std::optional<Role> after;
    };
    // Cases run in order on the same cell: accepted text ignores case and surrounding spaces, and
    // rejected text leaves the role the previous case set, which is Slave after " SLAVE ".
    const Case cases[] = {
        {"Slave", true, Role::Slave},   {"master", true, Role::Master},
        {" SLAVE ", true, Role::Slave}, {"Boss", false, Role::Slave},
        {"", false, Role::Slave},       {"1", false, Role::Slave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(model.setData(roleCell, QString::fromLatin1(c.typed)), c.taken);
        EXPECT_EQ(model.role(0), c.after);
    }
    // The edit role returns the canonical name, Slave, not the text last typed.
    EXPECT_EQ(model.data(roleCell, Qt::EditRole).toString(), u"Slave");
}

// setRole touches only the rows listed and skips indexes outside the table.
TEST_F(ModelTest, ARoleForASelectionChangesThoseRowsOnly) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master),
                          inventoryEntry(3, Role::Master)});
    model.setRole({0, 2}, Role::Slave);
    EXPECT_EQ(model.role(0), Role::Slave);
    EXPECT_EQ(model.role(1), Role::Master);
    EXPECT_EQ(model.role(2), Role::Slave);
    model.setRole({7, -1}, Role::Slave);  // rows that are not there change nothing
    EXPECT_EQ(model.role(1), Role::Master);
}

// A row walks through the stages the engine reports, then shows its result.
TEST_F(ModelTest, EngineEventsWalkARowThroughItsStates) {
    // Queued counts as queued, and every later stage counts as running; each setStage emits
    // countsChanged once, six times in all.
    model.mergeInventory({inventoryEntry(1, Role::Master)});
    struct Step {
        TerminalStage stage;
        const char* shown;
        int running;
        int queued;
    };
    const Step steps[] = {
        {TerminalStage::Queued, "queued", 0, 1},
        {TerminalStage::Reading, "reading", 1, 0},
        {TerminalStage::BackingUp, "backing up", 1, 0},
        {TerminalStage::Writing, "writing", 1, 0},
        {TerminalStage::Verifying, "verifying", 1, 0},
        {TerminalStage::Restarting, "restarting", 1, 0},
    };
    QSignalSpy counted(&model, &SiteTableModel::countsChanged);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        model.setStage(0, step.stage);
        EXPECT_EQ(cell(0, SiteTableModel::StateColumn), QString::fromLatin1(step.shown));
        EXPECT_EQ(model.counts().running, step.running);
        EXPECT_EQ(model.counts().queued, step.queued);
    }
    EXPECT_EQ(counted.size(), std::size(steps));

    // setResult with a Done outcome ends the running count and counts the row as done.
    const OptionValues desired = roleProfile(Role::Master);
    // The change wrote WiegandID from 5 to 0, so the values held afterwards are the desired Master
    // profile and the profile column matches.
    model.setResult(0,
                    {addressOf(1),
                     QStringLiteral("SN-1"),
                     TerminalStatus::Done,
                     {{QStringLiteral("WiegandID"), QStringLiteral("5"), QStringLiteral("0")}},
                     {}},
                    desired);
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), u"done");
    EXPECT_EQ(model.counts(), (SiteTableModel::Counts{.done = 1}));
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"matches") << "read back as desired";
    EXPECT_EQ(model.serialNumber(0), u"SN-1");
    ASSERT_TRUE(model.lastResult(0));
    EXPECT_EQ(model.lastResult(0)->outcome, TerminalStatus::Done);
    EXPECT_TRUE(model.failedRows().isEmpty());

    // The next run queues it again: queued, not still done.
    model.setStage(0, TerminalStage::Queued);
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), u"queued");
    EXPECT_EQ(model.counts(), (SiteTableModel::Counts{.queued = 1}));
}

// Each outcome's name and reason in the state column, and where it counts.
TEST_F(ModelTest, ResultsShowTheOutcomeAndReasonAndCountWhereTheyBelong) {
    struct Case {
        TerminalStatus outcome;
        const char* reason;
        const char* shown;
        bool failed;
        bool unreachable;
    };
    // Eight outcomes are failures, and all eight rows come back from failedRows; the failed count
    // is 6 because Stopped and Unreachable are counted under their own names.
    const Case cases[] = {
        {TerminalStatus::Done, "", "done", false, false},
        {TerminalStatus::Unchanged, "", "unchanged", false, false},
        {TerminalStatus::Refused, "write of WiegandID refused",
         "refused by terminal: write of "
         "WiegandID refused",
         true, false},
        {TerminalStatus::VerifyFailed, "WiegandID reads 5", "verify failed: WiegandID reads 5",
         true, false},
        {TerminalStatus::Busy, "held", "busy: held", true, false},
        {TerminalStatus::LinkError, "dropped", "link error: dropped", true, false},
        {TerminalStatus::ToolError, "no socket", "tool error: no socket", true, false},
        {TerminalStatus::Stopped, "not started", "stopped: not started", true, false},
        {TerminalStatus::NotRestored, "no serial", "not restored: no serial", true, false},
        {TerminalStatus::Unreachable, "timed out", "unreachable: timed out", true, true},
    };
    // One Master row per case at hosts 1 to 10, so case i lands on row i.
    std::vector<site::InventoryEntry> entries;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        entries.push_back(inventoryEntry(i + 1, Role::Master));
    }
    model.mergeInventory(entries);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        model.setResult(i, {addressOf(i + 1), {}, c.outcome, {}, QString::fromLatin1(c.reason)},
                        roleProfile(Role::Master));
    }
    QList<int> failed;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(cell(i, SiteTableModel::StateColumn), QString::fromLatin1(c.shown));
        EXPECT_EQ(model.data(model.index(i, 0), SiteTableModel::FailedRole).toBool(), c.failed);
        EXPECT_EQ(model.data(model.index(i, 0), SiteTableModel::UnreachableRole).toBool(),
                  c.unreachable);
        if (c.failed) {
            failed.append(i);
        }
    }
    // Row order is kept: rows 2 to 9, the eight failing cases.
    EXPECT_EQ(model.failedRows(), failed);
    EXPECT_EQ(model.counts(),
              (SiteTableModel::Counts{
                  .done = 1, .unchanged = 1, .failed = 6, .unreachable = 1, .stopped = 1}));
    // Counts are joined by a middle dot in the order done, unchanged, failed, unreachable,
    // stopped, then running and queued as the next test shows.
    EXPECT_EQ(model.countsText(),
              u"1 done \u00b7 1 unchanged \u00b7 6 failed \u00b7 1 unreachable \u00b7 1 stopped");
}

// With 41 rows, rows 0 to 37 are Done (38), rows 38 and 39 are Refused (2), and row 40 is
// Unreachable (1); counts of zero are left out of the text.
TEST_F(ModelTest, CountsTextNamesOnlyWhatIsNotZero) {
    std::vector<site::InventoryEntry> entries;
    for (int host = 1; host <= 41; ++host) {
        entries.push_back(inventoryEntry(host, Role::Master));
    }
    model.mergeInventory(entries);
    EXPECT_EQ(model.countsText(), QString()) << "nothing has run";
    for (int row = 0; row < 41; ++row) {
        const auto outcome = row < 38   ? TerminalStatus::Done
                             : row < 40 ? TerminalStatus::Refused
                                        : TerminalStatus::Unreachable;
        // An empty desired profile is passed, since only the outcome matters for the counts.
        model.setResult(row, {model.address(row), {}, outcome, {}, {}}, {});
    }
    EXPECT_EQ(model.countsText(), u"38 done \u00b7 2 failed \u00b7 1 unreachable");
    // Row 3 leaves done for running and row 39 leaves failed for queued, giving 37 done, 1 failed,
    // 1 unreachable, 1 running and 1 queued.
    model.setStage(3, TerminalStage::Writing);
    model.setStage(39, TerminalStage::Queued);
    EXPECT_EQ(model.countsText(),
              u"37 done \u00b7 1 failed \u00b7 1 unreachable \u00b7 1 running \u00b7 1 queued");
}

// failedRows lists only rows whose last action failed; a failed read still shows and counts as
// unreachable, but it is not retried.
TEST_F(ModelTest, RetryRowsAreThoseWhoseLastActionFailed) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master),
                          inventoryEntry(3, Role::Master)});
    // A failed read is shown but is no action: nothing to retry for it.
    model.applyPlan(0, {addressOf(1), {}, TerminalStatus::Unreachable, {}, QStringLiteral("x")},
                    roleProfile(Role::Master));
    EXPECT_EQ(model.counts().unreachable, 1);
    EXPECT_TRUE(model.failedRows().isEmpty());

    model.setResult(1, {addressOf(2), {}, TerminalStatus::LinkError, {}, QStringLiteral("cut")},
                    {});
    model.setResult(2, {addressOf(3), {}, TerminalStatus::Done, {}, {}}, {});
    EXPECT_EQ(model.failedRows(), QList<int>{1});

    // Retried and done: nothing left to retry.
    model.setStage(1, TerminalStage::Queued);
    model.setResult(1, {addressOf(2), {}, TerminalStatus::Done, {}, {}}, {});
    EXPECT_TRUE(model.failedRows().isEmpty());
}

// A failed read after an action shows over that action's state, and a later successful read brings
// back the action's state, done here.
TEST_F(ModelTest, AFailedReadAfterAnActionShowsUntilAReadWorksAgain) {
    model.mergeInventory({inventoryEntry(1, Role::Master)});
    const OptionValues desired = roleProfile(Role::Master);
    model.setResult(0, {addressOf(1), {}, TerminalStatus::Done, {}, {}}, desired);
    model.applyPlan(0, {addressOf(1), {}, TerminalStatus::Busy, {}, QStringLiteral("held")},
                    desired);
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), u"busy: held");
    model.applyPlan(0, planOf(addressOf(1), desired, desired), desired);
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), u"done") << "the last action's state again";
}

// A read's end ends the row's "reading", whatever it found: the state column never says the
// window is still at a terminal it is done with.
TEST_F(ModelTest, AReadThatEndedNoLongerSaysReading) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master)});
    const OptionValues desired = roleProfile(Role::Master);
    model.setStage(0, TerminalStage::Reading);
    model.setStage(1, TerminalStage::Reading);
    ASSERT_EQ(cell(0, SiteTableModel::StateColumn), u"reading");

    model.applyPlan(0, planOf(addressOf(1), desired, desired), desired);
    model.applyPlan(1, {addressOf(2), {}, TerminalStatus::Unreachable, {}, QStringLiteral("x")},
                    desired);
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), QString()) << "read, and no action yet";
    EXPECT_EQ(cell(1, SiteTableModel::StateColumn), u"unreachable: x");
    EXPECT_EQ(model.counts().running, 0);
    EXPECT_EQ(model.counts().queued, 0);
}

// What a failed action leaves known of the values: what it wrote, or nothing after a read-back
// that differs.
TEST_F(ModelTest, AFailedWriteKeepsWhatItWroteAndAFailedVerifyForgetsTheValues) {
    // Both rows hold WiegandID 5 and ~APBFO 0 against the Master profile, so each differs in 2 of
    // 11 options.
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master)});
    const OptionValues desired = roleProfile(Role::Master);
    const OptionValues held =
        profileWith(Role::Master, {{QStringLiteral("WiegandID"), QStringLiteral("5")},
                                   {QStringLiteral("~APBFO"), QStringLiteral("0")}});
    model.applyPlan(0, planOf(addressOf(1), held, desired), desired);
    model.applyPlan(1, planOf(addressOf(2), held, desired), desired);
    ASSERT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 2 of 11");

    // The link dropped after ~APBFO was written, so the model keeps that written value, and only
    // WiegandID is left differing: 1 of 11.
    model.setResult(0,
                    {addressOf(1),
                     {},
                     TerminalStatus::LinkError,
                     {{QStringLiteral("~APBFO"), QStringLiteral("0"), QStringLiteral("1")}},
                     QStringLiteral("dropped before WiegandID")},
                    desired);
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 1 of 11");
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn, Qt::ToolTipRole), u"WiegandID: 5 -> 0");

    // A failed verify leaves no trusted values, so the row goes back to not read.
    model.setResult(1, {addressOf(2), {}, TerminalStatus::VerifyFailed, {}, QStringLiteral("x")},
                    desired);
    EXPECT_EQ(cell(1, SiteTableModel::ProfileColumn), u"not read");
}

// What each kind of action leaves known of the values: a restore's backup values, an apply's
// profile, and nothing new after a restart, whatever profile its target carried.
TEST_F(ModelTest, ActionsThatSucceedLeaveTheValuesTheyConfirmed) {
    // The row held the Slave profile and wants Master, so only the role's option differs: 1 of 11.
    model.mergeInventory({inventoryEntry(1, Role::Master)});
    const OptionValues master = roleProfile(Role::Master);
    const OptionValues slave = roleProfile(Role::Slave);
    model.applyPlan(0, planOf(addressOf(1), slave, master), master);
    ASSERT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 1 of 11");

    // A restart is done with nothing written: the Slave values it held are still held.
    model.setResult(0, {addressOf(1), {}, TerminalStatus::Done, {}, {}}, master);
    EXPECT_EQ(model.currentValues(0), slave);
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 1 of 11");

    // An apply writes the role's option and reads it back.
    model.setResult(0,
                    {addressOf(1),
                     {},
                     TerminalStatus::Done,
                     {{kRoleOption, QStringLiteral("0"), QStringLiteral("1")}},
                     {}},
                    master);
    EXPECT_EQ(model.currentValues(0), master);
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"matches");

    // A restore puts the backup's values back.
    const OptionValues backup =
        profileWith(Role::Slave, {{QStringLiteral("WiegandID"), QStringLiteral("7")}});
    // A restore passes the backup as the desired values, so the row then holds them; compared with
    // the row's Master role, the role option and WiegandID differ: 2 of 11.
    model.setResult(0,
                    {addressOf(1),
                     {},
                     TerminalStatus::Done,
                     {{kRoleOption, QStringLiteral("1"), QStringLiteral("0")},
                      {QStringLiteral("WiegandID"), QStringLiteral("0"), QStringLiteral("7")}},
                     {}},
                    backup);
    EXPECT_EQ(model.currentValues(0), backup);
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn), u"differs: 2 of 11");
}

// Check boxes change through setData, toggleChecked and setChecked; checkedChanged fires only when
// a row's state actually changes.
TEST_F(ModelTest, CheckBoxesToggleForASelectionAndTellScreenReaders) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master),
                          inventoryEntry(3, Role::Master)});
    QSignalSpy checkedChanged(&model, &SiteTableModel::checkedChanged);
    const QModelIndex box = model.index(1, SiteTableModel::CheckColumn);
    EXPECT_TRUE(model.flags(box) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(cell(1, SiteTableModel::CheckColumn, Qt::AccessibleTextRole), u"not checked");

    EXPECT_TRUE(model.setData(box, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(box, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(cell(1, SiteTableModel::CheckColumn, Qt::AccessibleTextRole), u"checked");
    EXPECT_EQ(model.checkedRows(), QList<int>{1});
    EXPECT_EQ(checkedChanged.size(), 1);

    // Space on rows 0 and 1: one of them is not checked, so both are.
    model.toggleChecked({0, 1});
    EXPECT_EQ(model.checkedRows(), (QList<int>{0, 1}));
    // Again: all were checked, so both are cleared.
    model.toggleChecked({0, 1});
    EXPECT_TRUE(model.checkedRows().isEmpty());

    model.setChecked({0, 1, 2}, true);
    EXPECT_EQ(model.checkedRows(), (QList<int>{0, 1, 2}));
    checkedChanged.clear();
    // All three rows are already checked, so no signal is emitted.
    model.setChecked({0, 1, 2}, true);
    EXPECT_TRUE(checkedChanged.isEmpty()) << "nothing changed";
}

// Every column, and every header, of a discovered row gives screen readers some non-empty text.
TEST_F(ModelTest, EveryCellAndHeaderHasATextForScreenReaders) {
    model.mergeDiscovered(terminalAt(1, QStringLiteral("SN-1")));
    for (int column = 0; column < SiteTableModel::ColumnCount; ++column) {
        SCOPED_TRACE(column);
        EXPECT_FALSE(cell(0, column, Qt::AccessibleTextRole).isEmpty());
        EXPECT_FALSE(
            model.headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString().isEmpty());
    }
    // What a cell says is what it shows, where it shows something.
    EXPECT_EQ(cell(0, SiteTableModel::AddressColumn, Qt::AccessibleTextRole), addressOf(1));
    EXPECT_EQ(cell(0, SiteTableModel::ProfileColumn, Qt::AccessibleTextRole), u"not read");
    // Cells that show nothing still say what that means.
    EXPECT_EQ(cell(0, SiteTableModel::RoleColumn, Qt::AccessibleTextRole), u"no role chosen");
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn, Qt::AccessibleTextRole), u"nothing run");
    EXPECT_EQ(cell(0, SiteTableModel::BackupColumn, Qt::AccessibleTextRole), u"no backup");
    EXPECT_EQ(model.headerData(SiteTableModel::CheckColumn, Qt::Horizontal).toString(), u"Checked")
        << "the accessibility bus reads a column's name from the title it shows";
    EXPECT_EQ(model.headerData(SiteTableModel::CheckColumn, Qt::Horizontal, Qt::AccessibleTextRole)
                  .toString(),
              u"Checked");
}

// Rows 0 and 1 come from the inventory; row 2 comes from discovery and has no role.
TEST_F(ModelTest, TheEngineGetsEachRowsRoleProfileAndSerialNumber) {
    model.mergeInventory(
        {inventoryEntry(1, Role::Master, QStringLiteral("SN-1")), inventoryEntry(2, Role::Slave)});
    model.mergeDiscovered(terminalAt(3, QStringLiteral("SN-3")));  // no role chosen yet

    // One target per row, in the order given, so the engine's event index is the row's place.
    const auto targets = model.targetsFor({1, 2, 0});
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].address, addressOf(2));
    EXPECT_EQ(targets[0].desired, roleProfile(Role::Slave));
    EXPECT_EQ(targets[0].serialNumber, QString());
    EXPECT_TRUE(targets[0].refusal.isEmpty());
    // No role chosen: nothing to write, and the engine is told why instead of dialling.
    EXPECT_EQ(targets[1].address, addressOf(3));
    EXPECT_TRUE(targets[1].desired.empty());
    EXPECT_EQ(targets[1].refusal, u"no role chosen: choose Master or Slave first");
    EXPECT_EQ(targets[2].address, addressOf(1));
    EXPECT_EQ(targets[2].desired, roleProfile(Role::Master));
    EXPECT_EQ(targets[2].serialNumber, u"SN-1");
    EXPECT_TRUE(targets[2].refusal.isEmpty());
    // rowsWithRole keeps the given order and drops row 2, which has no role.
    EXPECT_EQ(model.rowsWithRole({1, 2, 0}), (QList<int>{1, 0}));

    // Reading needs no role: every row is read.
    const auto reads = model.readTargetsFor({2, 5});
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_FALSE(reads[1].refusal.isEmpty()) << "a row that is not there is not dialled";
    EXPECT_EQ(reads[0].address, addressOf(3));
    EXPECT_EQ(reads[0].serialNumber, u"SN-3");
    EXPECT_EQ(reads[0].desired.size(), roleProfile(Role::Master).size());
}

// Rows 0, 2 and 3 are Masters, row 1 is a Slave, and row 4 is discovered with no role.
TEST_F(ModelTest, ThePreviewCountsTheTerminalsEachOptionChangesOn) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Slave),
                          inventoryEntry(3, Role::Master), inventoryEntry(4, Role::Master)});
    model.mergeDiscovered(terminalAt(5, QStringLiteral("SN-5")));
    const OptionValues planned = roleProfile(Role::Master);
    const OptionValues odd =
        profileWith(Role::Master, {{QStringLiteral("WiegandID"), QStringLiteral("5")}});
    model.applyPlan(0, planOf(addressOf(1), odd, planned), planned);
    // Holds a Master's profile, should be a Slave: the role's option changes.
    model.applyPlan(1, planOf(addressOf(2), odd, planned), planned);
    model.applyPlan(2, planOf(addressOf(3), planned, planned), planned);
    // Row 3 is never read; row 4 has no role.

    const auto preview = model.previewApply({0, 1, 2, 3, 4});
    EXPECT_EQ(preview.terminals, 5);
    EXPECT_EQ(preview.differing, 2);
    EXPECT_EQ(preview.notRead, 1);
    EXPECT_EQ(preview.withoutRole, 1);
    ASSERT_EQ(preview.changes.size(), 2u);
    // The role's option changes on row 1 only; WiegandID changes on rows 0 and 1.
    EXPECT_EQ(preview.changes[0].option, kRoleOption) << "in profile order";
    EXPECT_EQ(preview.changes[0].terminals, 1);
    EXPECT_EQ(preview.changes[1].option, u"WiegandID");
    EXPECT_EQ(preview.changes[1].terminals, 2);
}

// setBackup marks only the rows listed: the cell shows the file name alone, while backupPath and
// the tooltip carry more.
TEST_F(ModelTest, TheBackupColumnShowsTheFileAndItsPath) {
    model.mergeInventory({inventoryEntry(1, Role::Master), inventoryEntry(2, Role::Master)});
    const QString path = QStringLiteral("/runs/pairvane-backup-20261213-083000-000-42.json");
    model.setBackup({1}, path);
    EXPECT_EQ(cell(0, SiteTableModel::BackupColumn), QString());
    EXPECT_EQ(cell(1, SiteTableModel::BackupColumn),
              u"pairvane-backup-20261213-083000-000-42.json");
    EXPECT_EQ(model.backupPath(1), path);
    EXPECT_FALSE(cell(1, SiteTableModel::BackupColumn, Qt::ToolTipRole).isEmpty());
}

// Rows come out ordered by address value, not as text: hosts 9, 10 and 100. Text order would put
// 10 and 100 before 9.
TEST_F(ModelTest, SavedInventoryRowsAreInAddressOrderWithTheRolesChosen) {
    model.mergeDiscovered(std::vector<DiscoveredTerminal>{
        terminalAt(10, QStringLiteral("SN-10")), terminalAt(9, QStringLiteral("SN-9")),
        terminalAt(100, QStringLiteral("SN-100"))});
    model.setRole({model.rowOf(addressOf(9))}, Role::Slave);
    const auto rows = model.inventoryRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, addressOf(9));
    EXPECT_EQ(rows[0].role, Role::Slave);
    EXPECT_EQ(rows[0].serialNumber, u"SN-9");
    EXPECT_EQ(rows[0].productName, u"Door 9");
    EXPECT_EQ(rows[0].firmwareVersion, u"Ver 6.60");
    EXPECT_EQ(rows[1].address, addressOf(10));
    // The row at host 10 is saved with no role, since discovery does not choose one.
    EXPECT_FALSE(rows[1].role);
    EXPECT_EQ(rows[2].address, addressOf(100));
}

// Rows -1, 1 and 1000 fall outside the one-row table; every setter ignores them and every getter
// returns an empty value.
TEST_F(ModelTest, EventsForRowsThatAreNotThereChangeNothing) {
    model.mergeInventory({inventoryEntry(1, Role::Master)});
    const TerminalResult done{addressOf(1), {}, TerminalStatus::Done, {}, {}};
    for (int row : {-1, 1, 1000}) {
        model.setStage(row, TerminalStage::Writing);
        model.setResult(row, done, {});
        model.applyPlan(row, done, {});
        model.setBackup({row}, QStringLiteral("x.json"));
        EXPECT_EQ(model.address(row), QString());
        EXPECT_FALSE(model.lastResult(row));
    }
    EXPECT_EQ(model.rowCount(), 1);
    // No count moved and row 0's state stayed empty, so none of the ignored events reached a real
    // row.
    EXPECT_TRUE(model.countsText().isEmpty());
    EXPECT_EQ(cell(0, SiteTableModel::StateColumn), QString());
}

}  // namespace
}  // namespace pairvane::site_gui
