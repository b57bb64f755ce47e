#pragma once

// Who the program says it is: the window title, the application's names and version, and the
// desktop entry that lets the desktop match the running window to its icon.

#include <QString>

namespace pairvane {

inline QString applicationTitle() {
    return QStringLiteral("Tallygate - Pairvane");
}
inline QString applicationVersion() {
    return QStringLiteral("1.0.0.0");
}
inline QString organisationName() {
    return QStringLiteral("Tallygate");
}
inline QString desktopFileName() {
    return QStringLiteral("com.tallygate.Pairvane");
}

}  // namespace pairvane
