#pragma once

// The emulator's command line: where it listens, where it keeps its state, its terminal number,
// its time limits and the faults it shows.

#include "emulator/faults.h"
#include "terminal_sdk/ipv4_address.h"

#include <QCommandLineParser>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace pairvane::emulator {

struct ListenAddress {
    Ipv4Address address = Ipv4Address::fromUInt32(0x7F000001);  // 127.0.0.1
    std::uint16_t port = 0;                                     // 0: any free port
    friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// "ADDRESS[:PORT]" with ADDRESS a terminal address as Ipv4Address::parse() takes it (four decimal
// parts 0 to 255, leading zeros decimal) and PORT 0 to 65535; without a port, the terminal port
// 4370.
std::optional<ListenAddress> parseListenAddress(const QString& text);

// The state file used without --state: one per listen address, so that two emulators never
// share one by accident, e.g. "terminal-state-127.0.0.2-4370.json".
QString defaultStatePath(const ListenAddress& listen);

struct EmulatorSettings {
    ListenAddress listen{Ipv4Address::fromUInt32(0x7F000001), protocol::kTerminalPort};
    QString statePath = defaultStatePath(listen);
    std::uint8_t terminalNumber = protocol::kTerminalNumber;
    // The newest protocol version spoken: 1 makes a version-1-only terminal.
    std::uint8_t protocolVersion = protocol::kPipelinedVersion;
    int restartMs = 3000;
    int idleTimeoutMs = 600000;
    int frameTimeoutMs = 10000;
    Faults faults;
    // Put before the peer on each log line; a lab sets it to the terminal's address so one log
    // tells its terminals apart. Empty for a single terminal.
    QString logTag;
};

// Adds every option, the faults' included, with their --help texts.
void addEmulatorOptions(QCommandLineParser& parser);

// Reads the settings from a parser that has processed a command line. Returns a message naming
// the flag and the bad value when one cannot be used.
std::variant<EmulatorSettings, QString> settingsFromParser(const QCommandLineParser& parser);

}  // namespace pairvane::emulator
