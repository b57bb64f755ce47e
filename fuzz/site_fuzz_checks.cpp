/*
 * Runs the site tool's CSV, inventory and address-range parsers on arbitrary bytes and checks what
 * they promise. checkInventory first round-trips every CSV record through csvLine and readCsv,
 * then checks the parsed inventory rows. checkAddressRanges parses each line alone and then all
 * lines together through expandRanges. It requires the combined result to agree with the single
 * results. Refusals pass whenever they carry a reason.
 */
#include "fuzz/site_fuzz_checks.h"

#include "site/address_range.h"
#include "site/csv.h"
#include "site/inventory.h"

#include <QString>
#include <QStringList>

#include <set>
#include <variant>
#include <vector>

namespace pairvane::fuzz {

namespace {

// Qt turns invalid UTF-8 into replacement characters, so any byte input gives some text.
QString textOf(std::span<const std::uint8_t> bytes) {
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

std::string checkCsvRoundTrip(const QString& text) {
    const auto read = site::readCsv(text);
    const auto* records = std::get_if<std::vector<site::CsvRecord>>(&read);
    // A CSV refusal is not checked here; parseInventory still gets the same text afterwards.
    if (records == nullptr) {
        return {};
    }
    int lastLine = 0;
    for (const site::CsvRecord& record : *records) {
        // Record line numbers must rise strictly, and the first must be above 0.
        if (record.line <= lastLine) {
            return "CSV records out of line order";
        }
        lastLine = record.line;
        // A record of one empty field is a blank line once written, and blank lines are skipped.
        if (record.fields.size() == 1 && record.fields.front().isEmpty()) {
            continue;
        }
        // Each record is written as one line and read alone, which must give exactly one record
        // with equal fields.
        const auto again = site::readCsv(site::csvLine(record.fields));
        const auto* back = std::get_if<std::vector<site::CsvRecord>>(&again);
        if (back == nullptr || back->size() != 1 || back->front().fields != record.fields) {
            return "a CSV record reads back differently once written";
        }
    }
    return {};
}

}  // namespace

std::string checkInventory(std::span<const std::uint8_t> bytes) {
    const QString text = textOf(bytes);
    if (std::string problem = checkCsvRoundTrip(text); !problem.empty()) {
        return problem;
    }
    const auto parsed = site::parseInventory(text);
    if (const auto* errors = std::get_if<site::InventoryErrors>(&parsed)) {
        // A refusal passes only with at least one message.
        return errors->messages.isEmpty() ? "an inventory refused without a reason" : "";
    }
    const auto& entries = std::get<std::vector<site::InventoryEntry>>(parsed);
    if (entries.empty()) {
        return "an inventory accepted with no terminal";
    }
    std::set<std::uint32_t> seen;
    int lastLine = 1;  // the header's
    for (const site::InventoryEntry& entry : entries) {
        if (notUnicast(entry.address)) {
            return "an inventory accepted with an address of no one host";
        }
        // Duplicates are found by the address's 32-bit value.
        if (!seen.insert(entry.address.toUInt32()).second) {
            return "an inventory accepted with an address listed twice";
        }
        if (entry.line <= lastLine) {
            return "inventory rows out of line order";
        }
        lastLine = entry.line;
        if (entry.role != Role::Master && entry.role != Role::Slave) {
            return "an inventory row with no known role";
        }
    }
    return {};
}

std::string checkAddressRanges(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    // Small caps keep each run quick; the cap's own edge is what matters.
    const std::uint64_t cap = bytes[0] % 64 + 1;
    // The same line list is parsed line by line here and then passed whole to expandRanges, so the
    // two results can be compared.
    const QStringList texts = textOf(bytes.subspan(1)).split(u'\n');
    std::vector<site::AddressRange> ranges;
    for (const QString& text : texts) {
        const auto range = site::parseAddressRange(text);
        if (const auto* parsed = std::get_if<site::AddressRange>(&range)) {
            if (parsed->first > parsed->last) {
                return "a range whose first address comes after its last";
            }
            if (notUnicast(Ipv4Address::fromUInt32(parsed->first)) ||
                notUnicast(Ipv4Address::fromUInt32(parsed->last))) {
                return "a range accepted with an address of no one host";
            }
            ranges.push_back(*parsed);
        } else if (std::get<QString>(range).isEmpty()) {
            return "a range refused without a reason";
        }
    }
    const auto expanded = site::expandRanges(texts, cap);
    if (const auto* refusal = std::get_if<QString>(&expanded)) {
        // A refusal of the whole, such as one over the cap, passes when it has a reason.
        return refusal->isEmpty() ? "ranges refused without a reason" : "";
    }
    // If the whole list was accepted, every line must also have been accepted alone, giving one
    // range per line.
    if (ranges.size() != static_cast<std::size_t>(texts.size())) {
        return "ranges accepted as a whole though one of them was refused alone";
    }
    const auto& addresses = std::get<std::vector<Ipv4Address>>(expanded);
    if (addresses.size() > cap) {
        return "more addresses than the cap allows";
    }
    std::set<std::uint32_t> seen;
    for (const Ipv4Address& address : addresses) {
        const std::uint32_t value = address.toUInt32();
        if (!seen.insert(value).second) {
            return "an address listed twice";
        }
        if (notUnicast(address)) {
            return "an address of no one host";
        }
        bool inside = false;
        for (const site::AddressRange& range : ranges) {
            inside = inside || (value >= range.first && value <= range.last);
        }
        if (!inside) {
            return "an address outside every range";
        }
    }
    std::uint64_t distinct = 0;
    // This runs only after expandRanges accepted, so the summed range sizes fit under a cap of at
    // most 64 and enumerating them is cheap.
    std::set<std::uint32_t> covered;  // ranges are small here: the cap bounds them
    for (const site::AddressRange& range : ranges) {
        for (std::uint64_t v = range.first; v <= range.last; ++v) {
            covered.insert(static_cast<std::uint32_t>(v));
        }
    }
    distinct = covered.size();
    // The addresses are already known to be unique and inside the ranges, so equal counts mean
    // none was left out: ranges 1-3 and 2-4 cover 4 values, and exactly 4 must come back.
    if (distinct != addresses.size()) {
        return "addresses of the ranges left out";
    }
    return {};
}

}  // namespace pairvane::fuzz
