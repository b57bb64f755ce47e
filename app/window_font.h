#pragma once

// The window's font: the family the window was laid out for, or, where the machine lacks it, the
// families after it in the window's list, at the window's pixel size.

#include <QFont>
#include <QStringList>

namespace pairvane {

// The families the window asks for, in order of preference.
QStringList windowFontFamilies();

// The window's font, bold for the window itself and its buttons, regular for the log and the entry.
QFont windowFont(bool bold);

}  // namespace pairvane
