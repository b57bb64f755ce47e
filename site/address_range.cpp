/*
 * Turns range texts into IPv4 address ranges and expands lists of them into addresses. parseSpan
 * reads one text as CIDR, FIRST-LAST or a single address. parseAddressRange then refuses ranges
 * whose ends are not unicast. expandRanges parses every text and checks the summed size against a
 * cap before enumerating anything. It returns the distinct addresses in order of first appearance.
 * Every refusal is a message naming the text.
 */
#include "site/address_range.h"

#include <algorithm>
#include <set>

namespace pairvane::site {

namespace {

// Every refusal reads as range "text": reason, with the original text quoted.
QString bad(const QString& text, const QString& why) {
    return QStringLiteral("range \"%1\": %2").arg(text, why);
}

// The range as given, before its addresses are checked to be unicast.
std::variant<AddressRange, QString> parseSpan(const QString& text) {
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        const auto base = Ipv4Address::parse(QStringView(text).left(slash));
        const QString lengthText = text.mid(slash + 1);
        bool isNumber = false;
        const int length = lengthText.toInt(&isNumber);
        // digitsOnly accepts only one or two decimal digits, so texts such as "032" or "+8" are
        // refused even where toInt would read a number.
        const bool digitsOnly = !lengthText.isEmpty() && lengthText.size() <= 2 &&
                                std::all_of(lengthText.begin(), lengthText.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
        // The address is checked before the length, so a text wrong in both reports the address.
        if (!base) {
            return bad(text, QStringLiteral("the address is not an IPv4 address"));
        }
        if (!isNumber || !digitsOnly || length < 0 || length > 32) {
            return bad(text, QStringLiteral("the prefix length is not a number from 0 to 32"));
        }
        const std::uint32_t mask = length == 0 ? 0u : ~std::uint32_t{0} << (32 - length);
        // The base's host bits are cleared, so any address inside the block gives the same range.
        const std::uint32_t first = base->toUInt32() & mask;
        return AddressRange{first, first | ~mask};
    }
    // The slash form is tried first, so a text with both '/' and '-' is read as CIDR.
    if (const qsizetype dash = text.indexOf(u'-'); dash >= 0) {
        const auto first = Ipv4Address::parse(QStringView(text).left(dash));
        const auto last = Ipv4Address::parse(QStringView(text).mid(dash + 1));
        if (!first || !last) {
            return bad(text, QStringLiteral("FIRST-LAST needs two IPv4 addresses"));
        }
        // Equal ends pass and give a range of one address.
        if (last->toUInt32() < first->toUInt32()) {
            return bad(text, QStringLiteral("the last address comes before the first"));
        }
        return AddressRange{first->toUInt32(), last->toUInt32()};
    }
    if (const auto single = Ipv4Address::parse(text)) {
        return AddressRange{single->toUInt32(), single->toUInt32()};
    }
    return bad(text, QStringLiteral("expected CIDR (127.10.0.0/24) or FIRST-LAST "
                                    "(127.10.0.1-127.10.0.40)"));
}

}  // namespace

std::variant<AddressRange, QString> parseAddressRange(const QString& text) {
    auto parsed = parseSpan(text);
    if (auto* range = std::get_if<AddressRange>(&parsed)) {
        // The unicast addresses are one block, 1.0.0.0 to 223.255.255.255, so a range holds only
        // unicast addresses exactly when both its ends are.
        for (const std::uint32_t end : {range->first, range->last}) {
            const Ipv4Address address = Ipv4Address::fromUInt32(end);
            // The first end is checked before the last, so the message names the lower failing
            // end.
            if (const auto reason = notUnicast(address)) {
                return bad(text, QStringLiteral("it holds %1, %2; expected unicast addresses")
                                     .arg(address.toString(), *reason));
            }
        }
    }
    return parsed;
}

std::variant<std::vector<Ipv4Address>, QString> expandRanges(const QStringList& texts,
                                                             std::uint64_t maxAddresses) {
    std::vector<AddressRange> ranges;
    std::uint64_t total = 0;
    for (const QString& text : texts) {
        auto parsed = parseAddressRange(text);
        if (auto* error = std::get_if<QString>(&parsed)) {
            // The first refused text stops the whole expansion with its own message.
            return *error;
        }
        ranges.push_back(std::get<AddressRange>(parsed));
        total += ranges.back().size();
    }
    // Counted before anything is expanded, so a /0 costs nothing to refuse.
    if (total > maxAddresses) {
        return QStringLiteral(
                   "%1 addresses in all, more than the %2 allowed; raise "
                   "--max-addresses to sweep them")
            .arg(total)
            .arg(maxAddresses);
    }
    std::vector<Ipv4Address> addresses;
    std::set<std::uint32_t> seen;
    for (const AddressRange& range : ranges) {
        // value is 64-bit, so a range ending at the highest address still ends the loop instead of
        // wrapping around.
        for (std::uint64_t value = range.first; value <= range.last; ++value) {
            // seen skips addresses an earlier range already produced, keeping the order of first
            // appearance.
            if (seen.insert(static_cast<std::uint32_t>(value)).second) {
                const auto ip = static_cast<std::uint32_t>(value);
                const QString dotted = QStringLiteral("%1.%2.%3.%4")
                                           .arg(ip >> 24)
                                           .arg((ip >> 16) & 0xFF)
                                           .arg((ip >> 8) & 0xFF)
                                           .arg(ip & 0xFF);
                addresses.push_back(*Ipv4Address::parse(dotted));
            }
        }
    }
    return addresses;
}

}  // namespace pairvane::site
