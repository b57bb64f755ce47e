#include "app_icon.h"
#include "app_identity.h"
#include "main_window.h"
#include "net_term_sdk.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Peak resident memory as Linux counts it, e.g. "23456 kB"; "unknown" without /proc.
QByteArray peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed();
            }
        }
    }
    return "unknown";
}

}  // namespace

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
    // A diagnostic for the start-up benchmark, not a setting: once the window's first show has
    // been handled, say so with the peak memory and leave.
    if (qEnvironmentVariableIsSet("PAIRVANE_REPORT_SHOWN")) {
        QTimer::singleShot(0, &app, [] {
            std::printf("shown vmhwm=%s\n", peakMemory().constData());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}
