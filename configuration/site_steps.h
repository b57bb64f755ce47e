#pragma once

// The work on one terminal of a site, on a link of its own: read its profile options, plan the
// changes, apply them (backup first, then the update of profile_update.h with the site's policy)
// and, on request, restart and check again; or find out what answers at an address. Each step
// takes the link and returns what happened; the caller decides how to show it.

#include "configuration/profile_plan.h"
#include "configuration/terminal_result.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace pairvane {

struct ApplySettings {
    bool all = false;
    bool restart = false;
    std::chrono::milliseconds restartWait{120000};
    std::chrono::milliseconds restartPoll{500};
};

// Where the work on one terminal stands. The steps below report Reading, BackingUp, Writing,
// Verifying and Restarting as they get there; Queued and Finished belong to whoever runs many
// terminals (before a terminal is taken, and with its result).
enum class TerminalStage { Queued, Reading, BackingUp, Writing, Verifying, Restarting, Finished };

// "queued", "reading", "backing up", "writing", "verifying", "restarting", "finished".
QString stageName(TerminalStage stage);

// Told each stage as the step gets there, on the step's own thread. May be empty.
using StageReport = std::function<void(TerminalStage)>;

// Saves the values a terminal holds before anything is written to it; the problem when it could
// not be saved, and then nothing is written.
using SaveBackup = std::function<std::optional<QString>(
    const QString& address, const QString& serialNumber, const OptionValues& current)>;

// Plan: open the link, read, compare. Unchanged, Pending (with the changes) or a failure. With
// `expectedSerial` set, a terminal with another serial number at the address is refused.
TerminalResult planTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                            const QString& expectedSerial = {}, const StageReport& stage = {});

// What the attempts at one terminal's apply have done so far. A retry starts from what the earlier
// attempts left here and adds its own, so the row tells what every attempt did, not only the last.
struct ApplyAttempts {
    // Acknowledged by an attempt, or found held by a later one; `from` is the value before the
    // first attempt wrote it.
    std::vector<OptionChange> written;
    // Sent, but the link broke before the answer: the next attempt's reads settle them.
    std::vector<OptionChange> unknown;
    bool backupSaved = false;  // the values before the first write are in the backup
};

// Apply: open the link, read, save the backup, then the update with the site's policy (disable
// alone; the writes, the enable and the read-back in one flight); then, when asked, restart,
// reopen and read back again. A stop request keeps the writes not yet sent back, and cuts a
// restart wait short; the terminal is enabled again whatever happens after the disable. With
// `expectedSerial` set (a restore, or an inventory that names it), a terminal with another serial
// number at the address is left untouched.
//
// `attempts` carries what earlier attempts at this terminal did (empty for the first) and gets
// this attempt's. The row then lists every write any attempt had acknowledged and names the ones
// still unknown; an attempt that finds the values already as desired after an earlier one wrote
// them is done, not unchanged, and still sends and confirms a requested restart; the backup is
// saved once, by the attempt that writes first.
TerminalResult applyTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             const SaveBackup& saveBackup, const std::atomic<bool>& stop,
                             ApplyAttempts& attempts, const StageReport& stage = {});
// One attempt with nothing before it.
TerminalResult applyTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             const SaveBackup& saveBackup, const std::atomic<bool>& stop);

// Restart alone, nothing written: open the link and read the serial number (a terminal with
// another one than `expectedSerial`, when set, is refused), ask for the restart and wait, up to
// settings.restartWait, until a fresh link opens. Apply's truth rules: refused, unanswered (a
// link error: "restart sent, not confirmed"), not back in time (unreachable) or stopped during
// the wait are failures; only a terminal that took it and answered again is done.
TerminalResult restartOnlyTerminal(TTermSdk& sdk, const QString& address,
                                   const QString& expectedSerial, const ApplySettings& settings,
                                   const std::atomic<bool>& stop, const StageReport& stage = {});

struct DiscoveredTerminal {
    // What answered at the address; ToolError when this program could not even try (no socket).
    enum class Answer { Nothing, Terminal, Busy, NotATerminal, ToolError };
    QString address;
    Answer answer = Answer::Nothing;
    QString serialNumber;
    QString productName;
    QString firmwareVersion;
    QString reason;  // why it is not listed as a terminal
};

// Discover: HELLO and the identity reads within the link's budget.
DiscoveredTerminal discoverTerminal(TTermSdk& sdk, const QString& address);

}  // namespace pairvane
