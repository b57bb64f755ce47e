// Makes the README's picture: the real window, linked to a terminal on a loopback address, with
// the report in its log, grabbed to a PNG file.
//
//   pairvane-screenshot --address 127.0.0.50 --output docs/screenshot.png
//   pairvane-screenshot --address 127.0.0.50 --dark --output docs/screenshot-dark.png
//
// --dark shows the window as it looks on a desktop with a dark theme, whose palette the skin must
// not let through to the text.

#include "app/app_identity.h"
#include "app/dark_desktop_palette.h"
#include "app/ip_address_edit.h"
#include "app/main_window.h"
#include "terminal_sdk/ipv4_address.h"
#include "terminal_sdk/net_term_sdk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTextStream>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(pairvane::applicationTitle());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Grabs the window after a connect."));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address of the terminal."),
                                           QStringLiteral("ADDRESS"));
    const QCommandLineOption outputOption(
        QStringLiteral("output"), QStringLiteral("PNG file to write."), QStringLiteral("FILE"));
    const QCommandLineOption darkOption(QStringLiteral("dark"),
                                        QStringLiteral("Show the window under a dark palette."));
    parser.addOptions({addressOption, outputOption, darkOption});
    parser.process(app);

    QTextStream err(stderr);
    const QString address = parser.value(addressOption);
    // Read as the window reads it, so that what passes here is the address the window dials.
    const auto ip = pairvane::Ipv4Address::parse(address);
    if (!ip || !ip->isLoopback() || !parser.isSet(outputOption)) {
        err << "usage: pairvane-screenshot --address LOOPBACK-ADDRESS --output FILE\n";
        return 2;
    }

    if (parser.isSet(darkOption)) {
        QApplication::setPalette(pairvane::darkDesktopPalette());
    }
    pairvane::TfrmMain window(std::make_unique<pairvane::TNetTermSdk>());
    window.show();
    window.findChild<pairvane::TIpAddressEdit*>(QStringLiteral("edtIP"))->setText(address);
    // The click's action runs on the link's thread: wait, bounded, until it is done.
    window.btnUpdateClick();
    const QDeadlineTimer deadline(30000);
    while (window.actionRunning() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    if (window.phase() != pairvane::phaseUpdate) {
        err << "no terminal answered at " << address << '\n';
        return 1;
    }
    QApplication::processEvents();
    if (!window.grab().save(parser.value(outputOption), "PNG")) {
        err << "cannot write " << parser.value(outputOption) << '\n';
        return 1;
    }
    return 0;
}
