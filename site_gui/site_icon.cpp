#include "site_gui/site_icon.h"

#include <QString>

// Resources in a static library must be registered by name, outside any namespace.
static void initSiteIconResource() {
    Q_INIT_RESOURCE(site_icons);
}

namespace pairvane::site_gui {

QIcon siteIcon() {
    initSiteIconResource();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/site/icons/pairvane-site-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace pairvane::site_gui
