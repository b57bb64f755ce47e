#pragma once

#include <QIcon>

namespace pairvane {

// Pairvane's own icon in 16, 24, 32, 48, 64 and 128 pixels, compiled into the program.
QIcon applicationIcon();

// An icon drawn in those six sizes, from the resources `pathPattern` names with %1 for the size
// (":/icons/pairvane-%1.png"); each size is decoded only when it is first asked for.
QIcon iconFromDrawings(const QString& pathPattern);

}  // namespace pairvane
