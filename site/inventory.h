#pragma once

// The site's inventory: a CSV file with a header line, one terminal per row. Columns `address`
// (a unicast IPv4 address) and `role` (master or slave) are required; `name` and `serial_number`
// are optional; any other column is kept in the file and ignored here. discover's CSV has these
// columns, the role left empty for the person to fill in. A bad inventory, or one that lists no
// terminal, is refused as a whole, so nothing runs on half a site.

#include "configuration/role_profile.h"
#include "terminal_sdk/ipv4_address.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace pairvane::site {

struct InventoryEntry {
    Ipv4Address address;
    Role role = Role::Master;
    QString name;
    // The serial number the inventory gives for the terminal at `address` (discover writes it);
    // empty when the inventory has no such column or leaves the cell empty. A step that writes
    // compares it with the terminal's own, so a terminal that moved address is not mistaken for
    // the one listed.
    QString serialNumber;
    int line = 0;  // where it stands in the file
};

// Every problem of a refused inventory, one message each, naming its line where it has one.
struct InventoryErrors {
    QStringList messages;
};

std::variant<std::vector<InventoryEntry>, InventoryErrors> parseInventory(const QString& text);

// "master" / "slave", as the inventory spells them.
QString roleName(Role role);

}  // namespace pairvane::site
