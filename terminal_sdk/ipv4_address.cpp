/*
 * Parses a dotted IPv4 literal by hand into one 32-bit value, most significant part first. It
 * classifies that value by its first byte, gives the reason a non-unicast address names no single
 * host, and prints it back in dotted form.
 */
#include "terminal_sdk/ipv4_address.h"

namespace pairvane {

std::optional<Ipv4Address> Ipv4Address::parse(QStringView text) {
    std::uint32_t value = 0;
    int parts = 0;
    qsizetype pos = 0;
    while (parts < 4) {
        if (parts > 0) {
            if (pos >= text.size() || text[pos] != u'.') {
                return std::nullopt;
            }
            ++pos;
        }
        int part = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && digits < 4) {
            part = part * 10 + (text[pos].unicode() - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 3 || part > 255) {
            return std::nullopt;
        }
        value = (value << 8) | static_cast<std::uint32_t>(part);
        ++parts;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return Ipv4Address(value);
}

Ipv4Kind Ipv4Address::kind() const noexcept {
    const std::uint32_t first = value_ >> 24;
    if (first == 0) {
        return Ipv4Kind::ThisNetwork;
    }
    if (first >= 224 && first < 240) {
        return Ipv4Kind::Multicast;
    }
    if (value_ == 0xFFFFFFFF) {
        return Ipv4Kind::Broadcast;
    }
    if (first >= 240) {
        return Ipv4Kind::Reserved;
    }
    return Ipv4Kind::Unicast;
}

std::optional<QString> notUnicast(Ipv4Address address) {
    switch (address.kind()) {
        case Ipv4Kind::ThisNetwork:
            return QStringLiteral("0.0.0.0/8 names no one host");
        case Ipv4Kind::Multicast:
            return QStringLiteral("a multicast address");
        case Ipv4Kind::Broadcast:
            return QStringLiteral("the broadcast address");
        case Ipv4Kind::Reserved:
            return QStringLiteral("a reserved address");
        case Ipv4Kind::Unicast:
            break;
    }
    return std::nullopt;
}

QString Ipv4Address::toString() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value_ >> 24)
        .arg((value_ >> 16) & 0xFF)
        .arg((value_ >> 8) & 0xFF)
        .arg(value_ & 0xFF);
}

}  // namespace pairvane
