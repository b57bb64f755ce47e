// The program exactly as it starts, built with the start-up benchmark's probe: the same set-up
// and window as pairvane, reporting once the window is shown.

#include "app/application_setup.h"
#include "bench/shown_probe.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    pairvane::setUpApplication();
    const auto frmMain = pairvane::createMainWindow();
    if (!frmMain) {
        return 1;
    }
    frmMain->show();
    pairvane::bench::reportWhenShown();
    return QApplication::exec();
}
