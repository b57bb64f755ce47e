#pragma once

#include <QIcon>

namespace pairvane::site_gui {

// The site window's own icon (the one its desktop entry installs), in 16 to 128 pixels, compiled
// into the program, so the window and its launcher look alike.
QIcon siteIcon();

}  // namespace pairvane::site_gui
