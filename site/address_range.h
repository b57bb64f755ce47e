#pragma once

// The address ranges the site tool sweeps: "127.10.0.0/24" (CIDR) or "127.10.0.1-127.10.0.40"
// (first and last, both included), IPv4 only. Large sweeps are refused unless the caller raises
// the cap, since a mistyped prefix length would otherwise dial a whole network.

#include "terminal_sdk/ipv4_address.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

namespace pairvane::site {

inline constexpr std::uint64_t kDefaultMaxAddresses = 4096;

struct AddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;  // included
    std::uint64_t size() const { return std::uint64_t{last} - first + 1; }
};

// One range, or a message naming the text and what is wrong with it; a range that holds an
// address that names no one host (0.0.0.0/8, multicast, 240.0.0.0/4, broadcast) is refused
// naming that address.
std::variant<AddressRange, QString> parseAddressRange(const QString& text);

// Every address of the ranges, in order, each once. Refused, with a message, when a range is bad
// or there are more than `maxAddresses` addresses in all.
std::variant<std::vector<Ipv4Address>, QString> expandRanges(const QStringList& texts,
                                                             std::uint64_t maxAddresses);

}  // namespace pairvane::site
