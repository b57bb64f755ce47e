#pragma once

// What the terminal remembers across restarts: its identity and its option values, kept in a JSON
// state file. A file that cannot be read or does not hold a valid state is refused and never
// written over, so a person can look at it; only a missing file is created afresh.

#include "options.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace pairvane::emulator {

struct TerminalIdentity {
    std::string firmwareVersion;
    std::string productName;
    std::string vendor;
    std::string serialNumber;
    std::string sdkVersion;
    friend bool operator==(const TerminalIdentity&, const TerminalIdentity&) = default;
};

struct TerminalState {
    TerminalIdentity identity;
    OptionValues options;  // every known option, each with a value that passes its rule
    friend bool operator==(const TerminalState&, const TerminalState&) = default;
};

TerminalState factoryState();

// The text of a state-file problem, ready for a person: names the file and what is wrong.
struct StateFileError {
    QString message;
};

// Reads and checks the state file.
std::variant<TerminalState, StateFileError> loadState(const QString& path);

// Loads the state file, or creates it with the factory state when it does not exist.
std::variant<TerminalState, StateFileError> loadOrCreateState(const QString& path);

// Replaces the file as a whole (QSaveFile), so a crash leaves either the old or the new state.
// Returns the problem when the file could not be written; the file is then unchanged.
std::optional<StateFileError> saveState(const QString& path, const TerminalState& state);

}  // namespace pairvane::emulator
