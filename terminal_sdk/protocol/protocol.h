#pragma once

// The terminal link protocol, versions 1 and 2: constants and the names of its codes. Plain C++
// with no dependency beyond the standard library, so the client, the emulator and the fuzzers share
// it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pairvane::protocol {

// The port every terminal listens on and the terminal number the program addresses: one link
// reaches one terminal, which answers to number 1 unless set otherwise.
inline constexpr std::uint16_t kTerminalPort = 4370;
inline constexpr std::uint8_t kTerminalNumber = 1;
inline constexpr std::uint8_t kProtocolVersion = 1;
// Version 2 lets a client send requests without waiting for the earlier replies.
inline constexpr std::uint8_t kPipelinedVersion = 2;
// A version-2 terminal's window: how many requests besides the HELLO may await their replies.
// Every one is at least kMinWindow, so that many may follow a HELLO before its reply.
inline constexpr std::uint16_t kMinWindow = 16;
inline constexpr std::uint16_t kMaxWindow = 64;
inline constexpr std::uint8_t kMagic0 = 0x54;  // 'T'
inline constexpr std::uint8_t kMagic1 = 0x4C;  // 'L'
inline constexpr std::size_t kHeaderSize = 14;
inline constexpr std::size_t kMaxPayload = 4096;
inline constexpr std::size_t kMaxText = 1024;
inline constexpr std::size_t kMaxOptionName = 64;
inline constexpr std::size_t kMaxClientName = 64;

enum class FrameKind : std::uint8_t { Request = 0, Reply = 1 };

enum class Command : std::uint16_t {
    Hello = 0x0001,
    Bye = 0x0002,
    SetEnabled = 0x0010,
    Restart = 0x0011,
    ReadInfo = 0x0020,
    ReadOption = 0x0030,
    WriteOption = 0x0031,
};

// Kept as a plain 16-bit value on frames: a client must cope with codes it does not know.
enum class Status : std::uint16_t {
    Ok = 0,
    UnknownCommand = 1,
    Malformed = 2,
    NotReady = 3,
    WrongTerminal = 4,
    NotFound = 5,
    Rejected = 6,
    Busy = 7,
    UnsupportedVersion = 8,
};

enum class InfoItem : std::uint8_t {
    FirmwareVersion = 1,
    ProductName = 2,
    Vendor = 3,
    SerialNumber = 4,
    SdkVersion = 5,
};

bool isKnownCommand(std::uint16_t code) noexcept;
// "HELLO", "READ_OPTION", ...; "0x1234" style for unknown codes is left to the caller.
std::string_view commandName(std::uint16_t code) noexcept;
// "OK", "NOT_FOUND", ...; empty for unknown codes.
std::string_view statusName(std::uint16_t code) noexcept;

}  // namespace pairvane::protocol
