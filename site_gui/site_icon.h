#pragma once

// The site window's own icon, the one its desktop entry "Pairvane Site" shows, so the task bar
// and the menu show the same picture and neither is taken for the one-terminal window.

#include <QIcon>

namespace pairvane::site_gui {

// In 16, 24, 32, 48, 64 and 128 pixels, compiled into the program.
QIcon siteIcon();

}  // namespace pairvane::site_gui
