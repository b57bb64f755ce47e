#pragma once

// The work on one terminal, as blocking calls on its own link: read its profile options, plan the
// changes, apply them (backup first, disable, write, enable, read back) and, on request, restart
// and check again. Each step returns what happened; the caller decides how to show it.

#include "configuration/role_profile.h"
#include "site/backup_file.h"
#include "site/terminal_outcome.h"
#include "terminal_sdk/net_term_sdk.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <variant>
#include <vector>

namespace pairvane::site {

using OptionValues = std::vector<OptionWrite>;  // in profile order

// The options `desired` names, as the terminal holds them now; the terminal's refusal otherwise.
// A broken link raises TTermSdkError.
std::variant<OptionValues, QString> readOptions(TNetTermSdk& sdk, const OptionValues& desired);
// Opens the link to `address` with the serial number (into `serialNumber`, left empty when the
// terminal refuses it) and the options read right behind HELLO, in one flight: connect and read
// cost two round trips. When it did not open, the SDK's lastFailure() and lastOpenFailure() say
// why. A link that breaks once open raises TTermSdkError.
struct LinkedRead {
    bool opened = false;
    std::variant<OptionValues, QString> options;  // once opened, as readOptions() gives them
};
LinkedRead openAndReadSerialAndOptions(TNetTermSdk& sdk, const QString& address,
                                       const OptionValues& desired, QString& serialNumber);

// Each option whose current value is not the desired one (every option when `all` is set).
std::vector<OptionChange> plannedChanges(const OptionValues& current, const OptionValues& desired,
                                         bool all);

struct ApplySettings {
    bool all = false;
    bool restart = false;
    std::chrono::milliseconds restartWait{120000};
};

// Plan: open the link, read, compare. Unchanged, Pending (with the changes) or a failure.
TerminalResult planTerminal(const QString& address, const OptionValues& desired);

// Apply: open the link, read, save the backup, disable, write, enable, read back; then restart
// and read back again when asked. A stop request skips the writes not yet made, and the terminal
// is enabled again whatever happens after the disable. With `expectedSerial` set (a restore),
// a terminal with another serial number at the address is left untouched.
TerminalResult applyTerminal(const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             BackupFile& backup, const std::atomic<bool>& stop);

struct DiscoveredTerminal {
    enum class Kind { Nothing, Terminal, Busy, NotATerminal };
    QString address;
    Kind kind = Kind::Nothing;
    QString serialNumber;
    QString productName;
    QString firmwareVersion;
    QString reason;  // why it is not listed as a terminal
};

// Discover: HELLO and the identity reads within the link's budget.
DiscoveredTerminal discoverTerminal(const QString& address);

}  // namespace pairvane::site
