#pragma once

// Faults a test can ask the emulator to show, and the command-line flags that ask for them. The
// flag names live here alone: the program, its tests and the link's tests all build on them.

#include "terminal_sdk/protocol/protocol.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pairvane::emulator {

namespace faultflag {
// WRITE_OPTION of NAME gets REJECTED. Repeatable.
inline constexpr char kRejectWrite[] = "reject-write";
// READ_OPTION of NAME gets NOT_FOUND. Repeatable.
inline constexpr char kMissingOption[] = "missing-option";
// READ_INFO of ITEM (1 to 5) gets NOT_FOUND. Repeatable.
inline constexpr char kMissingInfo[] = "missing-info";
// COMMAND:N: the Nth request of COMMAND closes the connection without a reply. Repeatable.
inline constexpr char kDropAt[] = "drop-at";
// COMMAND:N: the Nth request of COMMAND is never answered. Repeatable.
inline constexpr char kStallAt[] = "stall-at";
// N: every reply is sent N milliseconds late, the requests of a flight in turn (a slow terminal,
// not a slow network).
inline constexpr char kDelayMs[] = "delay-ms";
// Every HELLO gets BUSY.
inline constexpr char kBusy[] = "busy";
// WRITE_OPTION of NAME gets OK but the option keeps the value it had. Repeatable.
inline constexpr char kStoreOther[] = "store-other";
// Every RESTART gets REJECTED: the terminal does not restart and the link stays.
inline constexpr char kRefuseRestart[] = "refuse-restart";
}  // namespace faultflag

// "the Nth request of COMMAND", counted over the emulator's whole life, restarts included, and
// over all connections, whatever their answer would have been.
struct CountedFault {
    protocol::Command command = protocol::Command::Hello;
    int occurrence = 1;  // 1-based
    friend bool operator==(const CountedFault&, const CountedFault&) = default;
};

// Parses "READ_OPTION:2". Nothing for an unknown command name or a count below 1.
std::optional<CountedFault> parseCountedFault(const QString& text);
QString countedFaultText(const CountedFault& fault);

enum class FaultAction { None, Drop, Stall };

struct Faults {
    std::set<std::string, std::less<>> rejectedWrites;
    std::set<std::string, std::less<>> missingOptions;
    std::set<std::string, std::less<>> ignoredWrites;  // acknowledged, never stored
    std::set<std::uint8_t> missingInfo;
    std::vector<CountedFault> dropAt;
    std::vector<CountedFault> stallAt;
    int delayMs = 0;
    bool busy = false;
    bool refuseRestart = false;

    // What happens to the `occurrence`th request of `command`; a drop wins over a stall.
    FaultAction actionFor(std::uint16_t command, int occurrence) const;

    friend bool operator==(const Faults&, const Faults&) = default;
};

// The options to add to a QCommandLineParser, with their --help texts.
QList<QCommandLineOption> faultOptions();

// Reads the fault options from a parser that has processed a command line. Returns a message
// naming the flag and the bad value when one cannot be used.
std::variant<Faults, QString> faultsFromParser(const QCommandLineParser& parser);

// The command-line arguments that ask for `faults`, for tests that start the emulator.
QStringList faultArguments(const Faults& faults);

}  // namespace pairvane::emulator
