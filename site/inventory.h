#pragma once

// The site's inventory: a CSV file with a header line, one terminal per row. Columns `address`
// (IPv4) and `role` (master or slave) are required, `name` is optional, any other column is kept
// in the file and ignored here. A bad inventory is refused as a whole, so nothing runs on half a
// site.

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
