#include "app_icon.h"
#include "app_identity.h"
#include "main_window.h"
#include "net_term_sdk.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(pairvane::applicationTitle());
    QApplication::setApplicationDisplayName(pairvane::applicationTitle());
    QApplication::setApplicationVersion(pairvane::applicationVersion());
    QApplication::setOrganizationName(pairvane::organisationName());
    QGuiApplication::setDesktopFileName(pairvane::desktopFileName());
    QApplication::setWindowIcon(pairvane::applicationIcon());

    std::unique_ptr<pairvane::TfrmMain> frmMain;
    try {
        frmMain = std::make_unique<pairvane::TfrmMain>(std::make_unique<pairvane::TNetTermSdk>());
    } catch (const std::exception& e) {
        QMessageBox::critical(
            nullptr, pairvane::applicationTitle(),
            QObject::tr("The window could not be created: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    frmMain->show();
    return QApplication::exec();
}
