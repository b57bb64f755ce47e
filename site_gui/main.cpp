// pairvane-site-gui: the site in a window. Finds the terminals, shows each one's profile, applies
// the role profiles to the checked ones with a backup first, retries, restarts, restores, and
// writes the same reports as pairvane-site, through the same engine.

#include "app/app_icon.h"
#include "app/app_identity.h"
#include "app/key_repeat_filter.h"
#include "site_gui/site_identity.h"
#include "site_gui/site_window.h"

#include <QApplication>
#include <QCommandLineParser>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(pairvane::site_gui::siteApplicationName());
    QApplication::setApplicationVersion(pairvane::applicationVersion());
    QApplication::setOrganizationName(pairvane::organisationName());
    QGuiApplication::setDesktopFileName(pairvane::site_gui::siteDesktopFileName());
    QApplication::setWindowIcon(pairvane::applicationIcon());
    // A held Space or Return presses a button, or toggles a row, once.
    pairvane::installKeyRepeatFilter();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The site in a window: find the terminals of an address range or an inventory, see which "
        "differ from their role's profile, apply it to the checked ones (a backup first, then a "
        "read-back), retry what failed, restart, restore a backup and export the report. Each "
        "write run's backup and report go to the runs folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

#ifdef __GLIBC__
    // As in pairvane-site: a thread per terminal in flight would each get a malloc arena of 64 MiB
    // of address space; the threads mostly wait on their terminal, so a few arenas serve them.
    mallopt(M_ARENA_MAX, 4);
#endif

    pairvane::site_gui::SiteWindow window;
    window.show();
    return QApplication::exec();
}
