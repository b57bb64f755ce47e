// The site engine's parts that need no terminal: the targets an inventory or a backup gives and
// the errors that keep a run from starting, the inventory CSV read back as an inventory, and the
// events of a run in which no terminal may be dialled (refused entries, no thread to run them).

#include "site/site_engine.h"

#include "site/backup_file.h"
#include "site/csv.h"
#include "site/inventory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <system_error>

namespace pairvane::site {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fixture that gives each test its own temporary directory for input files, plus helpers that
// unwrap the variant the loaders return, either targets or a list of errors.
class EngineFiles : public ::testing::Test {
protected:
    // Returns the full path of the written file, which the tests pass to the loaders and match
    // against error prefixes. A failed open is only a non-fatal expectation failure, so the test
    // goes on with a path whose file may be missing.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    }

    // When the loader gave targets, this returns an empty list instead of throwing, so a test that
    // wanted errors fails on its size check.
    static QStringList errorsOf(const std::variant<LoadedTargets, QStringList>& loaded) {
        const auto* errors = std::get_if<QStringList>(&loaded);
        return errors ? *errors : QStringList{};
    }

    // The mirror of errorsOf. An unexpected error list is reported as one failure, joined by
    // newlines, and a default LoadedTargets comes back, so the size assertions that follow stop
    // the test with the errors already printed.
    static LoadedTargets loadedOf(const std::variant<LoadedTargets, QStringList>& loaded) {
        if (const auto* errors = std::get_if<QStringList>(&loaded)) {
            ADD_FAILURE() << errors->join(u'\n').toStdString();
            return {};
        }
        return std::get<LoadedTargets>(loaded);
    }

    QTemporaryDir dir_;
};

// The second row has an empty serial number. In an inventory that yields an empty serialNumber and
// no refusal, whereas an entry in a backup without one is refused unless named.
TEST_F(EngineFiles, AnInventoryGivesEachTerminalItsRolesProfileAndSerialNumber) {
    const QString path = write(QStringLiteral("site.csv"),
                               "address,serial_number,role\n127.79.1.1,PVL1,master\n"
                               "127.79.1.2,,slave\n");

    // The targets come back in file order, one per data row, each role turned into that role's
    // profile.
    const LoadedTargets loaded = loadedOf(loadInventoryTargets(path));

    ASSERT_EQ(loaded.targets.size(), 2u);
    EXPECT_EQ(loaded.targets[0].address, QStringLiteral("127.79.1.1"));
    EXPECT_EQ(loaded.targets[0].serialNumber, QStringLiteral("PVL1"));
    EXPECT_EQ(loaded.targets[0].desired, roleProfile(Role::Master));
    EXPECT_EQ(loaded.targets[1].serialNumber, QString());
    EXPECT_EQ(loaded.targets[1].desired, roleProfile(Role::Slave));
    EXPECT_EQ(loaded.targets[1].refusal, QString());
    EXPECT_THAT(loaded.notes, IsEmpty());
}

// bad.csv has two faulty rows, an unknown role "boss" and the address 999.1.1.1.
TEST_F(EngineFiles, AnInventoryThatCannotBeUsedGivesEveryProblemNamingTheFile) {
    const QString bad =
        write(QStringLiteral("bad.csv"), "address,role\n127.79.1.1,boss\n999.1.1.1,master\n");
    const QString missing = dir_.filePath(QStringLiteral("missing.csv"));

    const QStringList badErrors = errorsOf(loadInventoryTargets(bad));
    const QStringList missingErrors = errorsOf(loadInventoryTargets(missing));

    // Three errors means one per faulty row plus the closing sentence, so the loader reports every
    // row's problem rather than stopping at the first.
    ASSERT_EQ(badErrors.size(), 3) << badErrors.join(u'\n').toStdString();
    EXPECT_TRUE(badErrors[0].startsWith(QStringLiteral("inventory %1: ").arg(bad)));
    EXPECT_TRUE(badErrors[1].startsWith(QStringLiteral("inventory %1: ").arg(bad)));
    EXPECT_EQ(badErrors[2],
              QStringLiteral("nothing was done: the inventory must be corrected first"));
    // A file that cannot be read gives a single error, without the closing sentence.
    ASSERT_EQ(missingErrors.size(), 1);
    EXPECT_TRUE(missingErrors[0].startsWith(QStringLiteral("inventory %1: ").arg(missing)));
}

// A backup of two runs, cut short by the second: the first entry of each address, its values;
// an entry without a serial number refused unless its address is named.
const QByteArray kTwoRunBackup =
    R"({"backup": [
{"address": "127.79.1.1", "serialNumber": "PVL1", "options": {"~APBFO": "0"}}
,{"address": "127.79.1.2", "serialNumber": "", "options": {"~APBFO": "1"}}
,{"address": "127.79.1.1", "serialNumber": "PVL1", "options": {"~APBFO": "1"}}
)";

TEST_F(EngineFiles, ABackupGivesTheFirstValuesOfEachTerminalAndSaysItWasCutShort) {
    const QString path = write(QStringLiteral("b.json"), kTwoRunBackup);

    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "not named");
        const LoadedTargets loaded = loadedOf(loadBackupTargets(
            path, named ? QStringList{QStringLiteral("127.79.1.2")} : QStringList{}));

        EXPECT_THAT(loaded.notes,
                    ElementsAre(QStringLiteral("backup file %1 was cut short (its run did not "
                                               "finish): 3 complete entries read")
                                    .arg(path)));
        ASSERT_EQ(loaded.targets.size(), 2u);
        EXPECT_EQ(loaded.targets[0].address, QStringLiteral("127.79.1.1"));
        EXPECT_EQ(loaded.targets[0].desired,
                  (OptionValues{{QStringLiteral("~APBFO"), QStringLiteral("0")}}));
        EXPECT_EQ(loaded.targets[0].refusal, QString());
        // The refusal of the serial-less entry is empty exactly when its address is named.
        EXPECT_EQ(loaded.targets[1].refusal.isEmpty(), named)
            << loaded.targets[1].refusal.toStdString();
    }
}

// Covers three cases: an empty backup, a backup naming an address whose entry has a serial number,
// and a missing file. For the first two only the last error is checked, because it carries the
// "nothing was done" conclusion.
TEST_F(EngineFiles, ABackupThatCannotBeUsedSaysWhyAndThatNothingWasDone) {
    const QString backup = write(QStringLiteral("b.json"), kTwoRunBackup);
    const QString empty = write(QStringLiteral("empty.json"), R"({"backup": []})");
    const QString missing = dir_.filePath(QStringLiteral("missing.json"));
    const struct {
        QString path;
        QStringList named;
        QString last;
    } cases[] = {
        {empty,
         {},
         QStringLiteral("backup file %1 holds no terminal; nothing was done").arg(empty)},
        // 127.79.1.1's entry has a serial number: naming it would write another terminal's.
        {backup,
         {QStringLiteral("127.79.1.1")},
         QStringLiteral("--address-without-serial 127.79.1.1: backup file %1 holds no entry "
                        "without a serial number there; nothing was done")
             .arg(backup)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QStringList errors = errorsOf(loadBackupTargets(c.path, c.named));
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.last(), c.last);
    }
    // A missing backup file gives exactly one error, which names the file and ends with the same
    // conclusion.
    const QStringList errors = errorsOf(loadBackupTargets(missing, {}));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("backup file %1").arg(missing)))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("; nothing was done")));
}

TEST_F(EngineFiles, OnlyTheTerminalsAnEarlierReportListsAsFailedAreKept) {
    const QString report = write(QStringLiteral("r.json"),
                                 R"({"terminals": [{"address": "127.79.1.1", "outcome": "done"},
                                    {"address": "127.79.1.2", "outcome": "busy"}]})");
    const QString allDone =
        write(QStringLiteral("done.json"),
              R"({"terminals": [{"address": "127.79.1.2", "outcome": "done"}]})");
    // Only the address is set; the other three fields are left empty.
    const std::vector<SiteTarget> site{{QStringLiteral("127.79.1.1"), {}, {}, {}},
                                       {QStringLiteral("127.79.1.2"), {}, {}, {}},
                                       {QStringLiteral("127.79.1.3"), {}, {}, {}}};

    // A copy, since keepOnlyFailed changes the vector it is given; nullopt then means something
    // was kept.
    auto kept = site;
    EXPECT_EQ(keepOnlyFailed(kept, report, QStringLiteral("site.csv")), std::nullopt);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].address, QStringLiteral("127.79.1.2"));

    auto none = site;
    EXPECT_EQ(keepOnlyFailed(none, allDone, QStringLiteral("site.csv")),
              QStringLiteral("--only-failed %1: no terminal of site.csv failed in that report; "
                             "nothing to rerun")
                  .arg(allDone));
}

// --- The inventory CSV -------------------------------------------------------------------------

TEST(InventoryCsv, IsDiscoversCsvAndReadsBackAsAnInventoryOnceTheRolesAreIn) {
    // The first row needs CSV quoting because its product holds a comma and quotes. The second row
    // has cells starting with =, + and @.
    std::vector<InventoryRow> rows{
        {QStringLiteral("127.79.1.10"), QStringLiteral("PVL1"), QStringLiteral("Door, \"A\""),
         QStringLiteral("1.2"), Role::Slave},
        {QStringLiteral("127.79.1.9"), QStringLiteral("=cmd()"), QStringLiteral("+x"),
         QStringLiteral("@y"), Role::Master},
    };

    const QByteArray csv = inventoryCsv(rows);

    // Rows stay in the given order, not sorted by address. Embedded quotes are doubled inside a
    // quoted cell. A cell starting with =, + or @ gets a leading apostrophe, so spreadsheets do
    // not read it as a formula.
    EXPECT_EQ(csv, QByteArray("address,serial_number,product,firmware_version,role\n"
                              "127.79.1.10,PVL1,\"Door, \"\"A\"\"\",1.2,slave\n"
                              "127.79.1.9,'=cmd(),'+x,'@y,master\n"));
    // Reading the output back as an inventory recovers the address, serial number and role of each
    // row.
    const auto parsed = parseInventory(QString::fromUtf8(csv));
    ASSERT_TRUE(std::holds_alternative<std::vector<InventoryEntry>>(parsed));
    const auto& entries = std::get<std::vector<InventoryEntry>>(parsed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address.toString(), QStringLiteral("127.79.1.10"));
    EXPECT_EQ(entries[0].role, Role::Slave);
    EXPECT_EQ(entries[0].serialNumber, QStringLiteral("PVL1"));
    EXPECT_EQ(entries[1].role, Role::Master);
}

// Of the four discovery answers, only Answer::Terminal makes a row. Busy, not-a-terminal and
// no-answer addresses are left out.
TEST(InventoryCsv, LeavesTheRoleEmptyUntilChosenAndListsOnlyTerminals) {
    using Answer = DiscoveredTerminal::Answer;
    const std::vector<DiscoveredTerminal> found{
        {QStringLiteral("127.79.1.1"),
         Answer::Terminal,
         QStringLiteral("PVL1"),
         QStringLiteral("P"),
         QStringLiteral("F"),
         {}},
        {QStringLiteral("127.79.1.2"), Answer::Busy, {}, {}, {}, QStringLiteral("busy")},
        {QStringLiteral("127.79.1.3"), Answer::NotATerminal, {}, {}, {}, QStringLiteral("no")},
        {QStringLiteral("127.79.1.4"), Answer::Nothing, {}, {}, {}, QStringLiteral("none")},
    };

    // The role cell stays empty, so the file is a template for a person to fill in.
    EXPECT_EQ(inventoryCsv(inventoryRows(found)),
              QByteArray("address,serial_number,product,firmware_version,role\n"
                         "127.79.1.1,PVL1,P,F,\n"));
    // Not an inventory yet: the role is to be filled in.
    EXPECT_TRUE(std::holds_alternative<InventoryErrors>(
        parseInventory(QString::fromUtf8(inventoryCsv(inventoryRows(found))))));
}

// --- Runs that dial no terminal ----------------------------------------------------------------

// The events of a run, by terminal.
struct Events {
    // Each hook takes this mutex, so calls arriving from different threads never touch the maps or
    // the note list at once.
    std::mutex mutex;
    // Keyed by the target's index in the run; each list holds stage names in the order they were
    // reported.
    std::map<std::size_t, QStringList> stages;
    // Kept as a vector, so a test can check that a terminal finished exactly once.
    std::map<std::size_t, std::vector<TerminalResult>> finished;
    QStringList notes;

    // The callbacks capture this, so the Events object must outlive the run. They are given in the
    // order stage, finished, note.
    EngineEvents hooks() {
        return {[this](std::size_t i, TerminalStage stage) {
                    const std::lock_guard lock(mutex);
                    stages[i].append(stageName(stage));
                },
                [this](std::size_t i, const TerminalResult& result) {
                    const std::lock_guard lock(mutex);
                    finished[i].push_back(result);
                },
                [this](const QString& note) {
                    const std::lock_guard lock(mutex);
                    notes.append(note);
                }};
    }
};

// Every entry refused (no serial number): nothing is dialled, each has its result and its event.
TEST(EngineRuns, ARefusedEntryIsNotRestoredWithoutBeingDialled) {
    QTemporaryDir dir;
    const std::vector<SiteTarget> targets{
        {QStringLiteral("127.79.1.1"), roleProfile(Role::Master), {}, QStringLiteral("no serial")},
        {QStringLiteral("127.79.1.2"), roleProfile(Role::Master), {}, QStringLiteral("no serial")}};
    Events events;
    const std::atomic<bool> stop{false};

    // No backup file is named and a directory is passed fifth. The run makes its backup there and
    // returns its path in the WriteRun.
    const auto run = writeTargets(targets, {}, {}, {}, dir.path(), stop, events.hooks());

    // The message after << is built only when the assertion fails, so std::get<QString> never runs
    // on a WriteRun.
    ASSERT_TRUE(std::holds_alternative<WriteRun>(run)) << std::get<QString>(run).toStdString();
    const WriteRun& written = std::get<WriteRun>(run);
    ASSERT_EQ(written.results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(written.results[i].outcome, TerminalStatus::NotRestored);
        EXPECT_EQ(written.results[i].reason, QStringLiteral("no serial"));
        ASSERT_EQ(events.finished[i].size(), 1u);
        EXPECT_EQ(events.finished[i][0].outcome, TerminalStatus::NotRestored);
    }
    // A refused entry passes through no stage at all; it goes straight to its result.
    EXPECT_THAT(events.stages, IsEmpty());
    // The backup was made, and holds nothing: nothing was written.
    const auto backup = readBackup(written.backupPath);
    ASSERT_TRUE(std::holds_alternative<BackupContents>(backup));
    EXPECT_THAT(std::get<BackupContents>(backup).entries, IsEmpty());
    // The backup is complete, not cut short, even though no entry was written to it.
    EXPECT_FALSE(std::get<BackupContents>(backup).cut);
}

// The backup path given already holds a file. The run must refuse it before touching any terminal
// and leave the file's content as it was.
TEST(EngineRuns, ABackupThatCannotBeCreatedRunsNothing) {
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("taken.json"));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    const std::vector<SiteTarget> targets{
        {QStringLiteral("127.79.1.1"), roleProfile(Role::Master), {}, QStringLiteral("no serial")}};
    Events events;
    const std::atomic<bool> stop{false};

    // Here the fourth argument names the backup file to create.
    const auto run = writeTargets(targets, {}, {}, taken, {}, stop, events.hooks());

    ASSERT_TRUE(std::holds_alternative<QString>(run));
    EXPECT_TRUE(std::get<QString>(run).contains(taken)) << std::get<QString>(run).toStdString();
    EXPECT_TRUE(std::get<QString>(run).endsWith(QStringLiteral("; nothing was done")));
    // No target got a result event, since nothing ran.
    EXPECT_THAT(events.finished, IsEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
}

// No thread can be made: no terminal is tried, each is a tool error with its event, and the
// shortfall is a note, not a line printed by the engine.
TEST(EngineRuns, WithNoThreadEveryTerminalIsAToolErrorAndTheShortfallANote) {
    // These targets have neither a profile nor a refusal; with no thread nothing reaches them
    // anyway.
    const std::vector<SiteTarget> targets{{QStringLiteral("127.79.1.1"), {}, {}, {}},
                                          {QStringLiteral("127.79.1.2"), {}, {}, {}}};
    RunnerSettings runner;
    // Called before each worker thread would start. It throws the same std::system_error that
    // std::thread raises when the system cannot create a thread.
    runner.beforeThreadStart = [](std::size_t) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    Events events;
    const std::atomic<bool> stop{false};

    // planTargets returns the results directly rather than a variant.
    const auto results = planTargets(targets, runner, stop, events.hooks());

    ASSERT_EQ(results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // A terminal that was never tried counts as a tool error, not as a fault of the terminal.
        EXPECT_EQ(results[i].outcome, TerminalStatus::ToolError);
        EXPECT_TRUE(
            results[i].reason.startsWith(QStringLiteral("not tried: no thread could be "
                                                        "created")));
        ASSERT_EQ(events.finished[i].size(), 1u);
        EXPECT_EQ(events.finished[i][0].reason, results[i].reason);
    }
    // The shortfall is reported once for the whole run, not once per terminal.
    ASSERT_EQ(events.notes.size(), 1);
    EXPECT_TRUE(events.notes[0].startsWith(QStringLiteral("no thread could be created (")))
        << events.notes[0].toStdString();
}

}  // namespace
}  // namespace pairvane::site
