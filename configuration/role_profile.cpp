/*
 * Builds the fixed sequence of option writes for a role, in which only kRoleOption's value changes
 * with the role, and derives the report's option names from that same sequence.
 */
#include "configuration/role_profile.h"

namespace pairvane {

QString roleValue(Role role) {
    return role == Role::Master ? QStringLiteral("1") : QStringLiteral("0");
}

std::vector<OptionWrite> roleProfile(Role role) {
    // The WiegandFmt value is 1 + 12 + 12 + 1 = 26 characters long, the same count as the 26
    // written to ExtWiegandInFmt and ExtWGInBitsCount.
    return {
        {QStringLiteral("ExtWiegandInFmt"), QStringLiteral("26")},
        {QStringLiteral("WiegandFmt"),
         QStringLiteral("P") + QString(12, u'E') + QString(12, u'O') + QStringLiteral("P")},
        {QStringLiteral("~ExtWGInFunOn"), QStringLiteral("1")},
        {QStringLiteral("ExtWGInPulseWidth"), QStringLiteral("100")},
        {QStringLiteral("WGPulseInterval"), QStringLiteral("1000")},
        {QStringLiteral("ExtWGInBitsCount"), QStringLiteral("26")},
        {QStringLiteral("~APBFO"), QStringLiteral("1")},
        {QStringLiteral("AntiPassbackOn"), QStringLiteral("4")},
        {QStringLiteral("Encryption"), QStringLiteral("0")},
        {kRoleOption, roleValue(role)},
        {QStringLiteral("WiegandID"), QStringLiteral("0")},
    };
}

std::vector<QString> reportedOptionNames() {
    // "Encryption" is written but never shown: the report lists what an installer compares.
    std::vector<QString> names;
    // The Master profile serves for both roles here, because the role changes only a value and
    // never which names appear or their order.
    for (const OptionWrite& write : roleProfile(Role::Master)) {
        if (write.name != QLatin1String("Encryption")) {
            names.push_back(write.name);
        }
    }
    return names;
}

}  // namespace pairvane
