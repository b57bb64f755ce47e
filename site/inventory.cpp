/*
 * Turns the text of an inventory CSV into one entry per terminal row, or into every problem found.
 * readCsv splits the text into records; the first record is the header, whose columns are matched
 * by name with case and surrounding spaces ignored, and every later record is checked for its
 * address and role. Errors are gathered rather than returned at the first one, so a refused
 * inventory reports all its bad lines in one run. Entries are returned only when no error was
 * found.
 */
#include "site/inventory.h"

#include "site/csv.h"

#include <array>
#include <map>
#include <optional>

namespace pairvane::site {

namespace {

// Case and surrounding spaces are ignored, so " Master " gives Role::Master; anything else, the
// empty cell included, gives no role.
std::optional<Role> parseRole(const QString& text) {
    const QString role = text.trimmed().toLower();
    if (role == QLatin1String("master")) {
        return Role::Master;
    }
    if (role == QLatin1String("slave")) {
        return Role::Slave;
    }
    return std::nullopt;
}

}  // namespace

// Any role that is not Master is spelled "slave".
QString roleName(Role role) {
    return role == Role::Master ? QStringLiteral("master") : QStringLiteral("slave");
}

std::variant<std::vector<InventoryEntry>, InventoryErrors> parseInventory(const QString& text) {
    auto read = readCsv(text);
    if (auto* error = std::get_if<QString>(&read)) {
        return InventoryErrors{{*error}};
    }
    const auto& records = std::get<std::vector<CsvRecord>>(read);
    if (records.empty()) {
        return InventoryErrors{
            {QStringLiteral("the inventory is empty: it needs a header line "
                            "with the columns address and role")}};
    }

    const CsvRecord& header = records.front();
    // -1 marks a column the header has not named yet; the loop below stores the zero-based index
    // of each one it finds.
    qsizetype addressColumn = -1;
    qsizetype roleColumn = -1;
    qsizetype nameColumn = -1;
    qsizetype serialColumn = -1;
    // Each known column name points at the index it fills, so one loop over the header sets all
    // four.
    const std::array<std::pair<const char*, qsizetype*>, 4> known{{
        {"address", &addressColumn},
        {"role", &roleColumn},
        {"name", &nameColumn},
        {"serial_number", &serialColumn},
    }};
    InventoryErrors errors;
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        const QString column = header.fields[i].trimmed().toLower();
        for (const auto& [name, index] : known) {
            if (column != QLatin1String(name)) {
                continue;
            }
            if (*index >= 0) {
                // Two role columns (discover's empty one and one appended by hand) would leave
                // it to chance which one counts.
                errors.messages.append(QStringLiteral("line %1: the header has two %2 columns "
                                                      "(columns %3 and %4)")
                                           .arg(header.line)
                                           .arg(column)
                                           .arg(*index + 1)
                                           .arg(i + 1));
            } else {
                *index = i;
            }
        }
    }
    if (addressColumn < 0 || roleColumn < 0) {
        errors.messages.append(
            QStringLiteral("line %1: the header has no %2 column")
                .arg(header.line)
                .arg(addressColumn < 0 ? QStringLiteral("address") : QStringLiteral("role")));
    }
    // Header problems end the parse here: without one sure address column and one sure role
    // column, no row can be read.
    if (!errors.messages.isEmpty()) {
        return errors;
    }
    if (records.size() == 1) {
        return InventoryErrors{
            {QStringLiteral("the inventory lists no terminal: it has a header "
                            "line and no row below it")}};
    }

    std::vector<InventoryEntry> entries;
    // Maps each address, by its 32-bit value, to the line that first listed it, so a repeat can
    // name the earlier line.
    std::map<std::uint32_t, int> firstLineOf;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        const auto cell = [&](qsizetype column) {
            return column >= 0 && column < record.fields.size() ? record.fields[column].trimmed()
                                                                : QString();
        };
        const QString addressText = cell(addressColumn);
        const QString roleText = cell(roleColumn);
        const auto address = Ipv4Address::parse(addressText);
        const auto role = parseRole(roleText);
        // notUnicast is asked only about an address that parsed; its message, when present, goes
        // into the error below.
        const auto notOneHost = address ? notUnicast(*address) : std::nullopt;
        if (!address) {
            errors.messages.append(QStringLiteral("line %1: \"%2\" is not an IPv4 address")
                                       .arg(record.line)
                                       .arg(addressText));
        } else if (notOneHost) {
            // Dialling it would reach no terminal, or every host that listens there.
            errors.messages.append(QStringLiteral("line %1: %2 is not a terminal's address: %3")
                                       .arg(record.line)
                                       .arg(address->toString(), *notOneHost));
        } else if (const auto [it, isNew] = firstLineOf.emplace(address->toUInt32(), record.line);
                   !isNew) {
            errors.messages.append(QStringLiteral("line %1: address %2 is already on line %3")
                                       .arg(record.line)
                                       .arg(address->toString())
                                       .arg(it->second));
        }
        // The role is checked apart from the address, so one line can report both a bad address
        // and a bad role.
        if (!role) {
            errors.messages.append(
                QStringLiteral("line %1: unknown role \"%2\" (expected master or slave)")
                    .arg(record.line)
                    .arg(roleText));
        }
        // A duplicate address still adds its entry here, but the error it recorded turns the whole
        // result into the error list below.
        if (address && !notOneHost && role) {
            entries.push_back({*address, *role, cell(nameColumn), cell(serialColumn), record.line});
        }
    }
    if (!errors.messages.isEmpty()) {
        return errors;
    }
    return entries;
}

}  // namespace pairvane::site
