/*
 * Converts between hex test data and bytes. fromHex skips spaces, pairs digits in order through a
 * pending nibble and throws on any other character or an odd digit count, so "A b" gives the one
 * byte 0xAB; toHex writes lowercase pairs separated by single spaces.
 */
#pragma once

// Frames in tests are written the way the protocol page writes them: hex bytes, spaces allowed.

#include "terminal_sdk/protocol/frame.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pairvane::protocol::testing {

inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    int pending = -1;
    for (const char c : hex) {
        if (c == ' ') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("not a hex digit in test data");
        }
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
                               ? c - '0'
                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // A space may fall between the two digits of a byte; only the digit order counts.
        if (pending < 0) {
            pending = nibble;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending * 16 + nibble));
            pending = -1;
        }
    }
    if (pending >= 0) {
        throw std::invalid_argument("odd number of hex digits in test data");
    }
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        // High nibble first, then the low one, indexing the digit table.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace pairvane::protocol::testing
