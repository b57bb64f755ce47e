#pragma once

// The five commands of pairvane-site, each taking its settings and returning the exit status: a
// printing face over one call of the engine (site/site_engine.h), which does the work.
// Exit statuses: 0 every terminal done or unchanged (plan: all up to date), 1 some terminal
// failed or could not be read, 2 (plan) some terminals need changes, 3 nothing ran because the
// command line, a range, an inventory, a backup or a report could not be used, 4 stopped at once
// by a second Ctrl+C or SIGTERM (the report says what is known of each terminal).

#include "site/network_steps.h"
#include "site/site_runner.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace pairvane::site {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitChangesPending = 2;
inline constexpr int kExitUnusable = 3;
inline constexpr int kExitStopped = 4;

struct DiscoverSettings {
    QStringList ranges;
    std::uint64_t maxAddresses = 0;
    QString outPath;  // CSV; empty for none
    bool verbose = false;
    RunnerSettings runner;
};

struct InventorySettings {
    QString inputPath;       // the inventory (plan, apply, restart) or the backup (restore)
    QString reportPath;      // empty for none
    QString onlyFailedPath;  // an earlier report; empty for every terminal
    QString backupPath;      // apply and restore; empty for a new name with the date and time
    // Restore: the addresses whose backup entries have no serial number and are to be written
    // all the same (to whatever terminal answers there); every other such entry is refused.
    QStringList addressesWithoutSerial;
    ApplySettings apply;  // restart: only its restart wait counts
    RunnerSettings runner;
};

int discoverCommand(const DiscoverSettings& settings, const std::atomic<bool>& stop);
int planCommand(const InventorySettings& settings, const std::atomic<bool>& stop);
int applyCommand(const InventorySettings& settings, const std::atomic<bool>& stop);
int restoreCommand(const InventorySettings& settings, const std::atomic<bool>& stop);
// Restarts the inventory's terminals, nothing written: done only for a terminal that took the
// restart and answered again.
int restartCommand(const InventorySettings& settings, const std::atomic<bool>& stop);

}  // namespace pairvane::site
