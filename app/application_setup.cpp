#include "app/application_setup.h"

#include "app/app_icon.h"
#include "app/app_identity.h"
#include "app/key_repeat_filter.h"
#include "terminal_sdk/net_term_sdk.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace pairvane {

void setUpApplication() {
    QApplication::setApplicationName(applicationTitle());
    // No application display name: Qt would append it to every box's title ("Error — ..."), where
    // the boxes are titled exactly "Error" and "Information". The main window's own title is what
    // the task bar shows.
    QApplication::setApplicationVersion(applicationVersion());
    QApplication::setOrganizationName(organisationName());
    QGuiApplication::setDesktopFileName(desktopFileName());
    QApplication::setWindowIcon(applicationIcon());
    // For the whole application, so a held key presses a message box's button only once too.
    installKeyRepeatFilter();
}

std::unique_ptr<TfrmMain> createMainWindow() {
    try {
        return std::make_unique<TfrmMain>(std::make_unique<TNetTermSdk>());
    } catch (const std::exception& e) {
        QMessageBox::critical(
            nullptr, applicationTitle(),
            QObject::tr("The window could not be created: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

}  // namespace pairvane
