// pairvane-site-gui: the site in a window. Finds the terminals, shows each one's profile, applies
// the role profiles to the checked ones with a backup first, retries, restarts, restores, and
// writes the same reports as pairvane-site, through the same engine.

#include "app/app_identity.h"
#include "app/key_repeat_filter.h"
#include "site/worker_thread.h"
#include "site_gui/site_icon.h"
#include "site_gui/site_identity.h"
#include "site_gui/site_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

void setNames() {
    QCoreApplication::setApplicationName(pairvane::site_gui::siteApplicationName());
    QCoreApplication::setApplicationVersion(pairvane::applicationVersion());
    QCoreApplication::setOrganizationName(pairvane::organisationName());
}

// --help and --version, answered before the window's application exists, so they work where
// there is no display (a package build, a terminal over ssh). Anything else is left to
// QApplication, which takes its own options (-platform, -style, ...).
void processCommandLine(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    setNames();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The site in a window: find the terminals of an address range or an inventory, see which "
        "differ from their role's profile, apply it to the checked ones (a backup first, then a "
        "read-back), retry what failed, restart, restore a backup and export the report. Each "
        "write run's backup and report go to the runs folder."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(version)) {
        parser.showVersion();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    processCommandLine(argc, argv);

    QApplication app(argc, argv);
    setNames();
    QGuiApplication::setDesktopFileName(pairvane::site_gui::siteDesktopFileName());
    QApplication::setWindowIcon(pairvane::site_gui::siteIcon());
    // A held Space or Return presses a button, or toggles a row, once.
    pairvane::installKeyRepeatFilter();

    pairvane::site::WorkerThread::shareFewMallocArenas();

    pairvane::site_gui::SiteWindow window;
    window.show();
    return QApplication::exec();
}
