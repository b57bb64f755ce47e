// pairvane-bench: every figure of the program's performance, each measured side by side with the
// floor it is held against, printed as one Markdown table. Exit status 2 when an item could not
// run; with --strict, 1 when a target is missed.

#include "bench/link_bench.h"
#include "bench/network_delay_bench.h"
#include "bench/result_table.h"
#include "bench/site_bench.h"
#include "bench/site_window_bench.h"
#include "bench/startup_bench.h"
#include "bench/unreachable_bench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

using namespace pairvane::bench;

// Holds the options of every bench item plus the chosen item names; parse fills it, and main
// passes each item only its own part.
struct Settings {
    QStringList items;
    LinkBenchOptions link;
    UnreachableBenchOptions unreachable;
    StartupBenchOptions startup;
    SiteBenchOptions site;
    SiteWindowBenchOptions siteWindow;
    NetworkDelayBenchOptions delay;
    bool strict = false;
};

// The accepted --only names, in the order main runs them; also the default for --only.
const QStringList kItems{QStringLiteral("link"),        QStringLiteral("delay"),
                         QStringLiteral("unreachable"), QStringLiteral("startup"),
                         QStringLiteral("site"),        QStringLiteral("site-window")};

// Sets *ok to false on a non-number or a negative value and never sets it back to true, so one
// flag shared across calls records any failure. The value is returned either way; for example,
// "-3" returns -3 and clears ok.
int count(const QCommandLineParser& parser, const QString& name, bool* ok) {
    bool isNumber = false;
    const int value = parser.value(name).toInt(&isNumber);
    if (!isNumber || value < 0) {
        *ok = false;
    }
    return value;
}

// Returns std::nullopt with *error set on the first bad value. Checks run in this order: item
// names, then the six counts together, then round trips, then site terminals, then site round
// trips.
std::optional<Settings> parse(const QApplication& app, QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures connect and report, the update, unreachable terminals, start-up, the site "
        "tool and the site window on an emulator lab, each "
        "against a floor measured in the same run. Talks to loopback addresses only."));
    parser.addHelpOption();
    // Option defaults come from a default-constructed Settings, so --help shows the same counts
    // that an unset option yields.
    const Settings defaults;
    parser.addOptions({
        {QStringLiteral("only"),
         QStringLiteral("Runs only these items, comma-separated: link, delay, unreachable, "
                        "startup, site, site-window."),
         QStringLiteral("items"), kItems.join(u',')},
        {QStringLiteral("rounds"), QStringLiteral("Rounds of connect, report and update."),
         QStringLiteral("n"), QString::number(defaults.link.rounds)},
        {QStringLiteral("delay-rounds"),
         QStringLiteral("Rounds of connect, report and update at each network round trip."),
         QStringLiteral("n"), QString::number(defaults.delay.rounds)},
        {QStringLiteral("round-trips"),
         QStringLiteral("The network round trips put between the link and the emulator, in "
                        "milliseconds, comma-separated (0 to 1000)."),
         QStringLiteral("ms,..."), QStringLiteral("0,1,10,50")},
        {QStringLiteral("silent-rounds"),
         QStringLiteral("Connect clicks to a terminal that never answers (3 s each)."),
         QStringLiteral("n"), QString::number(defaults.unreachable.silentRounds)},
        {QStringLiteral("refused-rounds"), QStringLiteral("Connect clicks to a refused port."),
         QStringLiteral("n"), QString::number(defaults.unreachable.refusedRounds)},
        {QStringLiteral("startup-rounds"),
         QStringLiteral("Start-ups of each program, after one uncounted warm-up."),
         QStringLiteral("n"), QString::number(defaults.startup.rounds)},
        {QStringLiteral("site-rounds"),
         QStringLiteral("Rounds of each site-tool and site-window figure on the emulator lab."),
         QStringLiteral("n"), QString::number(defaults.site.rounds)},
        {QStringLiteral("site-terminals"),
         QStringLiteral("Lab sizes of the site tool's apply over a network, comma-separated (2 to "
                        "512)."),
         QStringLiteral("n,..."), QStringLiteral("64,256,500")},
        {QStringLiteral("site-round-trips"),
         QStringLiteral("Network round trips in front of the site tool's lab, in milliseconds, "
                        "comma-separated (1 to 1000)."),
         QStringLiteral("ms,..."), QStringLiteral("50,10")},
        {QStringLiteral("disk-dir"),
         QStringLiteral("Folder on a real disk for the emulator's state file (default: the "
                        "system's temporary folder)."),
         QStringLiteral("folder")},
        {QStringLiteral("strict"), QStringLiteral("Exits with status 1 when a target is missed.")},
    });
    // QCommandLineParser::process exits the program itself on --help or an unknown option, before
    // any check below runs.
    parser.process(app);

    Settings settings;
    // SkipEmptyParts drops stray commas, so "link,,delay" yields two items; --only with no names
    // yields none, and then no item runs.
    settings.items = parser.value(QStringLiteral("only")).split(u',', Qt::SkipEmptyParts);
    for (const QString& item : settings.items) {
        if (!kItems.contains(item)) {
            *error = QStringLiteral("--only: unknown item \"%1\"; the items are %2")
                         .arg(item, kItems.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    // All six counts are read before ok is tested, so one bad count among several gives the single
    // shared message.
    bool ok = true;
    settings.link.rounds = count(parser, QStringLiteral("rounds"), &ok);
    settings.delay.rounds = count(parser, QStringLiteral("delay-rounds"), &ok);
    settings.unreachable.silentRounds = count(parser, QStringLiteral("silent-rounds"), &ok);
    settings.unreachable.refusedRounds = count(parser, QStringLiteral("refused-rounds"), &ok);
    settings.startup.rounds = count(parser, QStringLiteral("startup-rounds"), &ok);
    settings.site.rounds = count(parser, QStringLiteral("site-rounds"), &ok);
    settings.site.sitePath = QStringLiteral(PAIRVANE_SITE_PATH);
    // The site window has no options of its own; it reuses the site tool's rounds and path.
    settings.siteWindow.rounds = settings.site.rounds;
    settings.siteWindow.sitePath = settings.site.sitePath;
    if (!ok) {
        *error = QStringLiteral("round counts must be whole numbers 0 or more");
        return std::nullopt;
    }
    // Cleared first, so the list holds only what --round-trips gives, by default 0, 1, 10 and 50,
    // whatever the options struct starts with.
    settings.delay.roundTripsMs.clear();
    for (const QString& text :
         parser.value(QStringLiteral("round-trips")).split(u',', Qt::SkipEmptyParts)) {
        bool isNumber = false;
        const int ms = text.toInt(&isNumber);
        // Zero is allowed here and means no added round trip, unlike --site-round-trips, whose
        // least value is 1.
        if (!isNumber || ms < 0 || ms > 1000) {
            *error = QStringLiteral(
                         "--round-trips: \"%1\" is not a whole number of milliseconds "
                         "0 to 1000")
                         .arg(text);
            return std::nullopt;
        }
        settings.delay.roundTripsMs.push_back(ms);
    }
    // Parses a comma-separated option of whole numbers within least to most into `into`, stopping
    // at the first bad entry with *error set. For example, --site-terminals=64,1 pushes 64, then
    // rejects 1 because it is below 2.
    const auto numbers = [&](const QString& option, int least, int most,
                             std::vector<int>& into) -> bool {
        into.clear();
        for (const QString& text : parser.value(option).split(u',', Qt::SkipEmptyParts)) {
            bool isNumber = false;
            const int value = text.toInt(&isNumber);
            if (!isNumber || value < least || value > most) {
                *error = QStringLiteral("--%1: \"%2\" is not a whole number %3 to %4")
                             .arg(option, text)
                             .arg(least)
                             .arg(most);
                return false;
            }
            into.push_back(value);
        }
        return true;
    };
    // The || short-circuits, so site round trips are not parsed once the terminal counts fail.
    if (!numbers(QStringLiteral("site-terminals"), 2, kMaxSiteNetworkTerminals,
                 settings.site.network.terminalCounts) ||
        !numbers(QStringLiteral("site-round-trips"), 1, 1000, settings.site.network.roundTripsMs)) {
        return std::nullopt;
    }
    // The link and delay items share one state-file folder.
    settings.link.diskDir = parser.value(QStringLiteral("disk-dir"));
    settings.delay.diskDir = settings.link.diskDir;
    settings.startup.programPath = QStringLiteral(PAIRVANE_PROGRAM_PATH);
    settings.startup.minimalWindowPath = QStringLiteral(PAIRVANE_MINIMAL_WINDOW_PATH);
    settings.strict = parser.isSet(QStringLiteral("strict"));
    return settings;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The window benchmark needs no screen; a caller who wants one sets QT_QPA_PLATFORM itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pairvane-bench"));

    QString error;
    const auto settings = parse(app, &error);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Bad options exit with 2, the same status as an item that could not run.
    if (!settings) {
        err << "pairvane-bench: " << error << Qt::endl;
        return 2;
    }

    // The header goes to stdout and is flushed before the long runs; progress lines go to stderr,
    // so stdout carries only the report.
    out << "pairvane-bench, " << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << ", "
        << QSysInfo::prettyProductName() << ", " << QThread::idealThreadCount() << " cores, Qt "
        << qVersion() << ", " << PAIRVANE_BUILD_TYPE << " build\n\n";
    out.flush();

    std::vector<Figure> figures;
    QStringList notes;
    QStringList failures;
    // Appends each item's figures and notes in run order. An item's error is recorded next to its
    // figures, so it does not discard them.
    const auto collect = [&](const QString& item, const ItemResult& result) {
        figures.insert(figures.end(), result.figures.begin(), result.figures.end());
        notes += result.notes;
        if (!result.error.isEmpty()) {
            failures.append(item + QStringLiteral(": ") + result.error);
        }
    };
    // Items run in this fixed order, whatever order --only lists them in.
    if (settings->items.contains(u"link")) {
        err << "link: " << settings->link.rounds << " rounds..." << Qt::endl;
        collect(QStringLiteral("link"), runLinkBench(settings->link));
    }
    if (settings->items.contains(u"delay")) {
        err << "delay: " << settings->delay.rounds << " rounds at each round trip..." << Qt::endl;
        collect(QStringLiteral("delay"), runNetworkDelayBench(settings->delay));
    }
    if (settings->items.contains(u"unreachable")) {
        err << "unreachable: " << settings->unreachable.silentRounds << " silent and "
            << settings->unreachable.refusedRounds << " refused clicks..." << Qt::endl;
        collect(QStringLiteral("unreachable"), runUnreachableBench(settings->unreachable));
    }
    if (settings->items.contains(u"startup")) {
        err << "startup: " << settings->startup.rounds << " rounds..." << Qt::endl;
        collect(QStringLiteral("startup"), runStartupBench(settings->startup));
    }

    if (settings->items.contains(u"site")) {
        err << "site: " << settings->site.rounds << " rounds on the emulator lab..." << Qt::endl;
        collect(QStringLiteral("site"), runSiteBench(settings->site));
    }

    if (settings->items.contains(u"site-window")) {
        err << "site-window: " << settings->siteWindow.rounds << " rounds on the emulator lab..."
            << Qt::endl;
        collect(QStringLiteral("site-window"), runSiteWindowBench(settings->siteWindow));
    }

    // The table is printed even when some items failed, followed by every note.
    printTable(out, figures);
    for (const QString& note : notes) {
        out << "\nNote: " << note << '\n';
    }
    // stdout is flushed before failures go to stderr, so on a shared terminal the report comes
    // before the failure lines.
    out.flush();
    for (const QString& failure : failures) {
        err << "pairvane-bench: " << failure << Qt::endl;
    }
    // A failed item gives 2 even under --strict with missed targets.
    if (!failures.isEmpty()) {
        return 2;
    }
    // Any single missed figure counts as missing a target.
    const bool missed = std::any_of(figures.begin(), figures.end(), [](const Figure& figure) {
        return verdictOf(figure) == Verdict::Missed;
    });
    // Missed targets change the exit status only with --strict; otherwise the run exits 0.
    return settings->strict && missed ? 1 : 0;
}
