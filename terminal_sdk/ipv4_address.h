#pragma once

// Terminal addresses are IPv4 literals and nothing else: exactly four parts of one to three decimal
// digits, each 0 to 255, joined by dots. Leading zeros are decimal ("010" is ten), never octal, and
// short forms such as "127.1" are refused. The text is checked here before any network code sees
// it, since general-purpose address parsers read such texts differently.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace pairvane {

// Which kind of destination an address is, as far as the address alone tells. Only Unicast names
// one host: a terminal can listen there and a client can reach one terminal there.
enum class Ipv4Kind {
    Unicast,
    ThisNetwork,  // 0.0.0.0/8: "this network", no one host
    Multicast,    // 224.0.0.0/4
    Broadcast,    // 255.255.255.255
    Reserved,     // the rest of 240.0.0.0/4
};

class Ipv4Address {
public:
    // Nothing unless `text` is exactly such a literal: no signs, spaces or other characters.
    static std::optional<Ipv4Address> parse(QStringView text);
    // The address with this value, most significant byte first (127.0.0.1 is 0x7F000001).
    static constexpr Ipv4Address fromUInt32(std::uint32_t value) noexcept {
        return Ipv4Address(value);
    }

    constexpr std::uint32_t toUInt32() const noexcept { return value_; }
    Ipv4Kind kind() const noexcept;
    // In 127.0.0.0/8: this machine itself.
    constexpr bool isLoopback() const noexcept { return value_ >> 24 == 127; }
    // The dotted form without leading zeros, e.g. "192.168.1.10" for "192.168.001.010".
    QString toString() const;

    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;

private:
    constexpr explicit Ipv4Address(std::uint32_t value) : value_(value) {}
    std::uint32_t value_ = 0;
};

// Why `address` names no one host, whatever the machine: 0.0.0.0/8, multicast 224.0.0.0/4,
// reserved 240.0.0.0/4 with broadcast 255.255.255.255. Nothing for a unicast address. The one rule
// for every address a terminal listens on or is dialled at: the emulator's --listen and lab, the
// site tool's inventories and ranges.
std::optional<QString> notUnicast(Ipv4Address address);

}  // namespace pairvane
