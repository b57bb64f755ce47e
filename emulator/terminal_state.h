#pragma once

// What the terminal remembers across restarts: its identity and its option values, kept in a JSON
// state file. A file that cannot be read or does not hold a valid state is refused and never
// written over, so a person can look at it; only a missing file is created afresh.

#include "emulator/options.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLockFile>
#include <QString>

#include <memory>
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

// Reads and checks the state file: a regular file of at most 1 MiB of UTF-8 JSON, with no key
// the emulator does not know and no text that is not text.
std::variant<TerminalState, StateFileError> loadState(const QString& path);

// The state from a state file's bytes, with the same checks, or what is wrong with them (a text
// to follow the file's name, e.g. "is not valid UTF-8 text"). loadState() is this over the file.
std::variant<TerminalState, QString> stateFromBytes(QByteArrayView bytes);

// A state file's bytes: indented UTF-8 JSON that stateFromBytes() reads back as `state`.
QByteArray stateToBytes(const TerminalState& state);

// Loads the state file, or creates it with the factory state when it does not exist.
std::variant<TerminalState, StateFileError> loadOrCreateState(const QString& path);

// Replaces the file as a whole and durably: the new state goes to temporaryStatePath(path), a
// file created afresh there (never through a link or into whatever else stood at that name) with
// the mode of the file it replaces; it is synced, renamed over the file, and the folder is synced;
// a crash or power cut leaves either the old or the new state. Returns the problem when any step
// failed; the file is then unchanged (unless only the last folder sync failed, when the new file
// may or may not survive a power cut).
std::optional<StateFileError> saveState(const QString& path, const TerminalState& state);

// Where saveState() writes before renaming.
QString temporaryStatePath(const QString& path);

// Takes the advisory lock next to the state file (QLockFile: portable, and it recognises the lock
// of an emulator that was killed by its process id) and removes a temporary file an earlier crash
// left. The lock is held as long as the returned object lives; a second emulator on the same file
// gets the problem naming the process that holds it.
std::variant<std::unique_ptr<QLockFile>, StateFileError> lockStateFile(const QString& path);

}  // namespace pairvane::emulator
