#pragma once

#include <QIcon>

namespace pairvane {

// Pairvane's own icon in 16, 24, 32, 48, 64 and 128 pixels, compiled into the program.
QIcon applicationIcon();

}  // namespace pairvane
