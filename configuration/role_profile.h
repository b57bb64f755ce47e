#pragma once

// The role profile: the eleven option writes that make a terminal a Master or a Slave, in the
// order they are made. It is the one place that names these options and their values; the report
// and the site tool derive their option lists from it.

#include <QString>

#include <vector>

namespace pairvane {

enum class Role { Master, Slave };

struct OptionWrite {
    QString name;
    QString value;
    friend bool operator==(const OptionWrite&, const OptionWrite&) = default;
};

// The one option whose value follows the role.
inline const QString kRoleOption = QStringLiteral("~ACWiegand");

// The value of kRoleOption for a role: "1" for Master, "0" for Slave.
QString roleValue(Role role);

// The eleven writes in the order they are made, for the given role.
std::vector<OptionWrite> roleProfile(Role role);

// The options the report reads: the profile's, in its order, less "Encryption".
std::vector<QString> reportedOptionNames();

}  // namespace pairvane
