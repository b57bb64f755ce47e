// Makes the README's pictures of the site window: the real window on a lab of emulated terminals
// on loopback addresses, after a discover, roles chosen and an apply to some of the rows, grabbed
// to a PNG file.
//
//   pairvane-site-screenshot --range 127.0.2.1-127.0.2.12 --output docs/site-window.png
//   pairvane-site-screenshot --range 127.0.2.1-127.0.2.12 --dark --output docs/site-window-dark.png
//
// The window's settings and runs go to a folder of the tool's own, removed at the end: the
// picture never shows, and the tool never changes, what an installer's own window remembers.
// --dark shows the window under the palette a dark desktop theme hands every application.

#include "app/dark_desktop_palette.h"
#include "site/address_range.h"
#include "site_gui/site_table_model.h"
#include "site_gui/site_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

namespace {

using pairvane::site_gui::RunKind;
using pairvane::site_gui::SiteWindow;

// Runs the event loop until `kind` has ended in `window`, for at most 60 s.
bool waitForRun(SiteWindow& window, RunKind kind) {
    std::optional<RunKind> ended;
    const auto connection =
        QObject::connect(&window, &SiteWindow::runEnded, [&](RunKind k) { ended = k; });
    const QDeadlineTimer deadline(60000);
    while (ended != kind && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    QObject::disconnect(connection);
    return ended == kind;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pairvane-site-screenshot"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Grabs the site window after a discover and an apply on a lab."));
    parser.addHelpOption();
    const QCommandLineOption rangeOption(QStringLiteral("range"),
                                         QStringLiteral("Loopback range of the lab's terminals."),
                                         QStringLiteral("FIRST-LAST"));
    const QCommandLineOption outputOption(
        QStringLiteral("output"), QStringLiteral("PNG file to write."), QStringLiteral("FILE"));
    const QCommandLineOption darkOption(QStringLiteral("dark"),
                                        QStringLiteral("Show the window under a dark palette."));
    parser.addOptions({rangeOption, outputOption, darkOption});
    parser.process(app);

    QTextStream err(stderr);
    // Read as the window reads it, so that what passes here is what the window sweeps.
    const auto addresses = pairvane::site::expandRanges({parser.value(rangeOption)},
                                                        pairvane::site::kDefaultMaxAddresses);
    const auto* list = std::get_if<std::vector<pairvane::Ipv4Address>>(&addresses);
    bool loopback = list != nullptr && !list->empty();
    for (std::size_t i = 0; loopback && i < list->size(); ++i) {
        loopback = (*list)[i].isLoopback();
    }
    if (!loopback || !parser.isSet(outputOption)) {
        err << "usage: pairvane-site-screenshot --range LOOPBACK-RANGE --output FILE [--dark]\n";
        return 2;
    }

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        err << "cannot make a scratch folder: " << scratch.errorString() << '\n';
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       scratch.filePath(QStringLiteral("config")));
    if (parser.isSet(darkOption)) {
        QApplication::setPalette(pairvane::darkDesktopPalette());
    }

    SiteWindow window(scratch.filePath(QStringLiteral("runs")));
    window.confirm = [](const QString&) { return true; };
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("rangeEdit"))->setText(parser.value(rangeOption));
    window.discoverClicked();
    // After a discover the window reads every terminal's profile on its own.
    if (!waitForRun(window, RunKind::Discover) || !waitForRun(window, RunKind::Read)) {
        err << "the discover or the profile read did not end\n";
        return 1;
    }
    auto& model = window.model();
    if (model.rowCount() < 4) {
        err << "only " << model.rowCount() << " terminals answered in " << parser.value(rangeOption)
            << '\n';
        return 1;
    }

    // Every terminal a role, the last two in address order as slaves; all but the last three
    // checked and applied, so the picture shows done and failed rows, and rows that still differ.
    QList<int> rows;
    for (const pairvane::Ipv4Address& address : *list) {
        if (const int row = model.rowOf(address.toString()); row >= 0) {
            rows.append(row);
        }
    }
    model.setRole(rows, pairvane::Role::Master);
    model.setRole(rows.mid(rows.size() - 2), pairvane::Role::Slave);
    model.setChecked(rows.first(rows.size() - 3), true);
    window.applyClicked();
    if (!waitForRun(window, RunKind::Apply)) {
        err << "the apply did not end\n";
        return 1;
    }
    QApplication::processEvents();
    if (!window.grab().save(parser.value(outputOption), "PNG")) {
        err << "cannot write " << parser.value(outputOption) << '\n';
        return 1;
    }
    return 0;
}
