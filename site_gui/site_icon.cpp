#include "site_gui/site_icon.h"

#include "app/app_icon.h"

// Resources in a static library must be registered by name, outside any namespace.
static void initSiteIconResource() {
    Q_INIT_RESOURCE(site_icons);
}

namespace pairvane::site_gui {

QIcon siteIcon() {
    initSiteIconResource();
    return iconFromDrawings(QStringLiteral(":/site-icons/pairvane-site-%1.png"));
}

}  // namespace pairvane::site_gui
