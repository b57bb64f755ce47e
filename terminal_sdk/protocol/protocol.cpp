/*
 * Maps raw 16-bit command and status codes to their protocol names, and gives an empty view for
 * any code outside the enums.
 */
#include "terminal_sdk/protocol/protocol.h"

namespace pairvane::protocol {

bool isKnownCommand(std::uint16_t code) noexcept {
    // Relies on commandName returning an empty view exactly for the codes it has no case for.
    return !commandName(code).empty();
}

std::string_view commandName(std::uint16_t code) noexcept {
    // Casting any 16-bit value is valid because the enum has a fixed underlying type; values
    // without a case fall out of the switch.
    switch (static_cast<Command>(code)) {
        case Command::Hello:
            return "HELLO";
        case Command::Bye:
            return "BYE";
        case Command::SetEnabled:
            return "SET_ENABLED";
        case Command::Restart:
            return "RESTART";
        case Command::ReadInfo:
            return "READ_INFO";
        case Command::ReadOption:
            return "READ_OPTION";
        case Command::WriteOption:
            return "WRITE_OPTION";
    }
    return {};
}

std::string_view statusName(std::uint16_t code) noexcept {
    // Works like commandName: codes 0 to 8 have names, and any other code gives an empty view.
    switch (static_cast<Status>(code)) {
        case Status::Ok:
            return "OK";
        case Status::UnknownCommand:
            return "UNKNOWN_COMMAND";
        case Status::Malformed:
            return "MALFORMED";
        case Status::NotReady:
            return "NOT_READY";
        case Status::WrongTerminal:
            return "WRONG_TERMINAL";
        case Status::NotFound:
            return "NOT_FOUND";
        case Status::Rejected:
            return "REJECTED";
        case Status::Busy:
            return "BUSY";
        case Status::UnsupportedVersion:
            return "UNSUPPORTED_VERSION";
    }
    return {};
}

}  // namespace pairvane::protocol
