#pragma once

// The site's engine: everything pairvane-site and the site window do with a site of terminals,
// without a word printed. Loading an inventory or a backup into targets, plan, apply, restore,
// restart and discover on many terminals at once, the inventory CSV. Each command of the command
// line is a printing face over one call here, and the window calls the same ones, so both do the
// same for the same inventory and settings, and write the same report (site/site_report.h) for
// the same run.
//
// The runs block the calling thread until every terminal has its result: the window calls them
// from a thread of its own. What happens along the way is told through EngineEvents, from the
// worker threads, as it happens.

#include "configuration/site_steps.h"
#include "site/site_runner.h"
#include "terminal_sdk/ipv4_address.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace pairvane::site {

// One terminal to work on: where it is and what its profile options should be.
struct SiteTarget {
    QString address;
    OptionValues desired;
    QString serialNumber;  // the terminal it must be (a backup's, an inventory's); empty for any
    QString refusal;       // (restore) why its backup entry is not written; empty when it is
};

// Where a terminal's work stands. The steps themselves report Reading ... Restarting as they get
// there (configuration/site_steps.h). Queued and Finished are not sent as stages: every terminal
// is queued when a run starts, and `finished` brings its result.
using ::pairvane::TerminalStage;
// "queued", "reading", "backing up", "writing", "verifying", "restarting", "finished".
using ::pairvane::stageName;

// Called from the worker threads, one event at a time; any may be empty. For each terminal the
// stages arrive in the order they happen (a retry starts again from Reading), then exactly one
// `finished`, before the run returns, also for a terminal that was never started (a stop) or that
// a stop at once cut short (those come from the calling thread as the run ends). `index` is the
// target's place in the vector the run was given. Nothing is passed on once the run has returned.
//
// RunnerSettings::stopAtOnce: the run returns without waiting for terminals blocked in the
// network; their threads are left behind, holding what they work with, and the program must end
// soon after without unwinding (as pairvane-site does). A program that goes on running stops with
// `stop` alone: no new terminal starts, and those under way finish and enable themselves again.
struct EngineEvents {
    std::function<void(std::size_t index, TerminalStage)> stage;
    std::function<void(std::size_t index, const TerminalResult&)> finished;
    // Things about the run as a whole that are not one terminal's, e.g. fewer threads could be
    // started than asked for. May be empty; the command line prints them.
    std::function<void(const QString& note)> note;
};

// Targets and what the person should know about the file they came from that did not stop it
// from being used (e.g. a backup cut short).
struct LoadedTargets {
    std::vector<SiteTarget> targets;
    QStringList notes;
};

// An inventory's terminals, each with its role's profile and the serial number the inventory
// names; or every problem of the file, each naming it (nothing is to run then).
std::variant<LoadedTargets, QStringList> loadInventoryTargets(const QString& path);

// A backup's terminals with their saved values (the first entry of an address that appears
// twice). An entry without a serial number is refused (SiteTarget::refusal) unless its address is
// in `addressesWithoutSerial`; an address named there whose entry has one, or that the backup
// does not hold, is an error. Errors name the file; nothing is to run then.
std::variant<LoadedTargets, QStringList> loadBackupTargets(
    const QString& path, const QStringList& addressesWithoutSerial);

// Keeps only the targets an earlier report (.json or .csv) lists as failed (neither done nor
// unchanged). The error, naming the report, when it cannot be read or none of the targets failed
// in it (then there is nothing to rerun). `inputPath` is the inventory or backup, for the message.
std::optional<QString> keepOnlyFailed(std::vector<SiteTarget>& targets, const QString& reportPath,
                                      const QString& inputPath);

// Reads each target's profile options and compares: Unchanged, Pending with the changes, or why
// it could not be read. Writes nothing.
std::vector<TerminalResult> planTargets(const std::vector<SiteTarget>& targets,
                                        const RunnerSettings& runner, const std::atomic<bool>& stop,
                                        const EngineEvents& events);

// A run that writes (apply, restore): every target's result in target order, the backup of the
// values before the run, and notes on it (e.g. its closing line could not be written; its entries
// are whole and restore reads them).
struct WriteRun {
    std::vector<TerminalResult> results;
    QString backupPath;
    QStringList notes;
};

// Apply or restore: the backup file is created first, at `backupPath` (which must not exist) or,
// when that is empty, with a new default name in `backupFolder`; then each target's values are
// written with the backup before the first write and a read-back (and, with settings.restart, a
// restart and a read-back after it). A target with a refusal is not dialled: NotRestored, with
// the refusal as its reason. The QString alternative: nothing ran, and why (the backup could not
// be created), naming the file.
std::variant<WriteRun, QString> writeTargets(const std::vector<SiteTarget>& targets,
                                             const ApplySettings& settings,
                                             const RunnerSettings& runner,
                                             const QString& backupPath, const QString& backupFolder,
                                             const std::atomic<bool>& stop,
                                             const EngineEvents& events);

// Restart only, nothing written: opens the link (a terminal with another serial number than the
// target's is refused), asks for the restart and waits, up to settings.restartWait, until the
// terminal answers again. The truth rules of apply's restart: a refused restart is "refused by
// terminal", a restart whose answer was lost is a link error ("restart sent, not confirmed"), a
// terminal that does not come back is unreachable; only a terminal that took it and answered
// again is done. settings.all is ignored.
std::vector<TerminalResult> restartTargets(const std::vector<SiteTarget>& targets,
                                           const ApplySettings& settings,
                                           const RunnerSettings& runner,
                                           const std::atomic<bool>& stop,
                                           const EngineEvents& events);

// What answers at each address, in address order. `tried` (may be empty) is called from the
// worker threads, one call at a time, once per address tried, with what answered there, as soon
// as it is known; addresses a stop kept from being tried are not passed to it, but are in the
// result (Answer::Nothing, "not tried: the sweep was stopped"), as are those no thread could try
// (Answer::ToolError). `note` as EngineEvents::note.
std::vector<DiscoveredTerminal> discoverAddresses(
    const std::vector<Ipv4Address>& addresses, const RunnerSettings& runner,
    const std::atomic<bool>& stop, const std::function<void(const DiscoveredTerminal&)>& tried,
    const std::function<void(const QString& note)>& note = {});

// One line of discover's CSV, which is an inventory once its role column is filled in.
struct InventoryRow {
    QString address, serialNumber, productName, firmwareVersion;
    std::optional<Role> role;  // empty cell when not chosen yet
};

// The rows found by a discover that are terminals, for inventoryCsv().
std::vector<InventoryRow> inventoryRows(const std::vector<DiscoveredTerminal>& found);

// discover's CSV (header address, serial_number, product, firmware_version, role; LF line ends;
// texts from terminals neutralised so no spreadsheet runs them), also the window's
// "Save inventory...". parseInventory() reads it back once every role is filled in.
QByteArray inventoryCsv(const std::vector<InventoryRow>& rows);

}  // namespace pairvane::site
