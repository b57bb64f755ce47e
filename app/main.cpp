/*
 * Sets up the application and runs the main window; returns 1 when none is created.
 */
#include "app/application_setup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    pairvane::setUpApplication();
    const auto frmMain = pairvane::createMainWindow();
    if (!frmMain) {
        return 1;
    }
    frmMain->show();
    return QApplication::exec();
}
