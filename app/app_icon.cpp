#include "app_icon.h"

#include <QString>

// Resources in a static library must be registered by name, outside any namespace.
static void initIconResource() {
    Q_INIT_RESOURCE(icons);
}

namespace pairvane {

QIcon applicationIcon() {
    initIconResource();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/icons/pairvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace pairvane
