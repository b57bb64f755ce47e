#pragma once

// Who the program says it is: the window title, the application's names and version, and the
// desktop entry that lets the desktop match the running window to its icon.

#include "pairvane_version.h"

#include <QString>

namespace pairvane {

inline QString applicationTitle() {
    return QStringLiteral("Tallygate - Pairvane");
}
// The version of project() in the top-level CMakeLists.txt.
inline QString applicationVersion() {
    return QStringLiteral(PAIRVANE_VERSION);
}
inline QString organisationName() {
    return QStringLiteral("Tallygate");
}
// The AppStream component id: the desktop entry and the metainfo file are named after it.
inline QString desktopFileName() {
    return QStringLiteral("com.tallygate.pairvane");
}

}  // namespace pairvane
