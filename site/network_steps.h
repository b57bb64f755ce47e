#pragma once

// The site's steps on a network link of their own: each call opens its own link to one terminal,
// runs the step of configuration/site_steps.h on it and closes it.

#include "configuration/site_steps.h"
#include "site/backup_file.h"

#include <QString>

#include <atomic>

namespace pairvane::site {

TerminalResult planTerminal(const QString& address, const OptionValues& desired,
                            const QString& expectedSerial = {}, const StageReport& stage = {});

// The backup entry is saved to `backup` before anything is written. `attempts` carries what
// earlier attempts at the terminal did into this one (see configuration/site_steps.h).
TerminalResult applyTerminal(const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             BackupFile& backup, const std::atomic<bool>& stop,
                             ApplyAttempts& attempts, const StageReport& stage = {});

TerminalResult restartOnlyTerminal(const QString& address, const QString& expectedSerial,
                                   const ApplySettings& settings, const std::atomic<bool>& stop,
                                   const StageReport& stage = {});

DiscoveredTerminal discoverTerminal(const QString& address);

}  // namespace pairvane::site
