#pragma once

// Who the site window says it is: its title, the name its settings are kept under, and the
// desktop entry that lets the desktop match the running window to its icon.

#include <QString>

namespace pairvane::site_gui {

inline QString siteWindowTitle() {
    return QStringLiteral("Pairvane Site");
}
// The application name under which QSettings keeps the window's settings, and the name of the
// folder its runs go to by default.
inline QString siteApplicationName() {
    return QStringLiteral("pairvane-site-gui");
}
// The desktop entry "Pairvane Site" (its AppStream component id).
inline QString siteDesktopFileName() {
    return QStringLiteral("com.tallygate.pairvane.site");
}

}  // namespace pairvane::site_gui
