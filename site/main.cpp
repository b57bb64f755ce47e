// pairvane-site: a whole site of terminals at once. Finds them, shows what would change, applies
// the role profile with a backup and a read-back, restores a backup, and reports per terminal.

#include "pairvane_version.h"
#include "site/address_range.h"
#include "site/descriptor_limit.h"
#include "site/output_paths.h"
#include "site/site_commands.h"
#include "site/site_report.h"
#include "site/stop_request.h"
#include "site/worker_thread.h"
#include "terminal_sdk/ipv4_address.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

using namespace pairvane::site;

// Upper bound for --retry; without the option no terminal is retried.
constexpr int kMaxRetries = 10;
// Upper bound for --restart-wait, one hour; without the option the wait is 120 seconds.
constexpr int kMaxRestartWaitSeconds = 3600;

// Errors go to stderr, so stdout carries only help, the version and a command's own output.
void printError(const QString& message) {
    std::fprintf(stderr, "pairvane-site: %s\n", qPrintable(message));
}

// Printed to stderr with the unusable status for a bare call, and to stdout with status 0 when
// --help or -h is the first argument.
const char kOverview[] =
    "Usage: pairvane-site COMMAND [options] ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  discover RANGE...    find the terminals in address ranges (CIDR or FIRST-LAST)\n"
    "  plan INVENTORY       show, per terminal, the options that differ from its role profile\n"
    "  apply INVENTORY      write the role profiles, with a backup first and a read-back\n"
    "  restore BACKUP       write a backup's values back\n"
    "  restart INVENTORY    restart the terminals and wait until they answer again\n"
    "\n"
    "pairvane-site COMMAND --help describes a command and its options;\n"
    "pairvane-site --version shows the version.\n"
    "Exit status: 0 all done or unchanged, 1 some terminal failed, 2 (plan) changes pending,\n"
    "3 nothing ran (bad command line, range, inventory, backup or report), 4 stopped at once by\n"
    "a second Ctrl+C or SIGTERM (the report holds what is known).\n";

// How one command is parsed: which options it takes and what its --help prints. runCommand reads
// the flags to add options and to pick the command to run.
struct CommandShape {
    const char* synopsis;
    const char* description;
    const char* argumentName;
    // Takes several address ranges and the --out, --max-addresses and --verbose options instead of
    // the report, only-failed and retry ones.
    bool discover = false;
    bool writes = false;    // apply and restore
    bool all = false;       // apply only
    bool restarts = false;  // restart only
};

// Built once on first use and shared by every call; the keys are the command words main looks up.
const std::map<QString, CommandShape>& commands() {
    static const std::map<QString, CommandShape> shapes{
        {QStringLiteral("discover"),
         {"discover RANGE... [--out FILE.csv]",
          "Connects to port 4370 of every address of the ranges, many at once, and lists the "
          "terminals that answer (address, serial number, product, firmware version). RANGE is "
          "CIDR (127.10.0.0/24) or FIRST-LAST (127.10.0.1-127.10.0.40), IPv4 only. The CSV "
          "written with --out, plus a role column, is an inventory.",
          "RANGE", true, false, false}},
        {QStringLiteral("plan"),
         {"plan INVENTORY",
          "Reads each terminal's profile options and prints each one that differs from its "
          "role's profile (current -> desired), or \"up to date\". Writes nothing. Exit status 0 "
          "when all are up to date, 2 when some need changes, 1 when some could not be read.",
          "INVENTORY", false, false, false}},
        {QStringLiteral("apply"),
         {"apply INVENTORY [--restart] [--all]",
          "Per terminal: reads its profile options and saves them in the backup file, disables "
          "it, writes the options that differ, enables it, reads every option back and compares. "
          "A terminal already as its profile says is left alone (\"unchanged\").",
          "INVENTORY", false, true, true}},
        {QStringLiteral("restore"),
         {"restore BACKUP [--restart] [--address-without-serial ADDRESS]...",
          "Writes a backup file's values back to its terminals, with a new backup first and the "
          "same read-back. Only the terminal with the entry's serial number is written; an entry "
          "without one is written only when its address is named with "
          "--address-without-serial. A backup cut short by a run that did not finish is read up "
          "to its last complete entry.",
          "BACKUP", false, true, false}},
        {QStringLiteral("restart"),
         {"restart INVENTORY",
          "Per terminal: asks it to restart, writing nothing, and waits until it answers again. "
          "A terminal with another serial number than the inventory names is left alone. Only a "
          "terminal that took the restart and answered again is done; one that refused it, whose "
          "answer was lost, or that did not answer again in time has failed.",
          "INVENTORY", false, false, false, true}},
    };
    return shapes;
}

// Reads an integer option. When the option is absent it gives `fallback`, without checking it
// against the range. An empty optional means a bad value whose error is already printed; e.g.
// --retry 11 against a high of 10 prints the error and gives nothing.
std::optional<int> intOption(const QCommandLineParser& parser, const QString& name, int low,
                             int high, int fallback) {
    if (!parser.isSet(name)) {
        return fallback;
    }
    bool isNumber = false;
    const int value = parser.value(name).toInt(&isNumber);
    if (!isNumber || value < low || value > high) {
        printError(QStringLiteral("--%1 %2: expected a whole number from %3 to %4")
                       .arg(name, parser.value(name))
                       .arg(low)
                       .arg(high));
        return std::nullopt;
    }
    return value;
}

// The terminals in flight at once: all of them unless --jobs says fewer, and never more than
// kMaxJobs or the descriptor limit allows (`allowed`), which an explicit --jobs is told about.
std::optional<int> jobsOption(const QCommandLineParser& parser, int allowed) {
    // kMaxJobs is also the default, so without --jobs the count is capped only by `allowed`.
    const auto jobs = intOption(parser, QStringLiteral("jobs"), 1, kMaxJobs, kMaxJobs);
    if (jobs && *jobs > allowed) {
        // Only an explicit --jobs is told about the cut; the default is cut silently. E.g. --jobs
        // 50 (within kMaxJobs) with allowed 20 prints the note and works on 20.
        if (parser.isSet(QStringLiteral("jobs"))) {
            printError(QStringLiteral("--jobs %1: the descriptor limit allows %2 at once; "
                                      "working on %2 at a time")
                           .arg(*jobs)
                           .arg(allowed == 1 ? QStringLiteral("1 terminal")
                                             : QStringLiteral("%1 terminals").arg(allowed)));
        }
        return allowed;
    }
    return jobs;
}

// Builds a parser with only the options `shape` allows, parses the command's own arguments and
// checks every value before handing the settings to a command. Each refusal returns the unusable
// status before any command function is called.
int runCommand(const QString& name, const CommandShape& shape, QStringList arguments,
               const StopRequest& stopRequest, int allowedJobs) {
    // Commands receive only the stop flag here; the at-once flag reaches them through
    // runner.stopAtOnce.
    const std::atomic<bool>& stop = stopRequest.stop;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(shape.description));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    parser.addOption(
        {QStringLiteral("jobs"),
         QStringLiteral("Works on at most N terminals at once (default: all of them, up to %1 and "
                        "as many as the descriptor limit allows).")
             .arg(kMaxJobs),
         QStringLiteral("N")});
    if (shape.discover) {
        parser.addOption({QStringLiteral("out"),
                          QStringLiteral("Writes the terminals found to FILE as CSV."),
                          QStringLiteral("FILE")});
        parser.addOption(
            {QStringLiteral("max-addresses"),
             QStringLiteral("Sweeps up to N addresses (default %1).").arg(kDefaultMaxAddresses),
             QStringLiteral("N")});
        parser.addOption({QStringLiteral("verbose"),
                          QStringLiteral("Also lists addresses that accept connections but do "
                                         "not speak the terminal protocol.")});
    } else {
        parser.addOption({QStringLiteral("report"),
                          QStringLiteral("Writes one row per terminal to FILE (.json or .csv)."),
                          QStringLiteral("FILE")});
        parser.addOption({QStringLiteral("only-failed"),
                          QStringLiteral("Works only on the terminals that failed in REPORT, an "
                                         "earlier report (.json or .csv)."),
                          QStringLiteral("REPORT")});
        parser.addOption({QStringLiteral("retry"),
                          QStringLiteral("Tries an unreachable, busy or broken-link terminal up "
                                         "to N more times, with a pause of 1 s, 2 s, 4 s ..."),
                          QStringLiteral("N")});
    }
    // Only apply and restore write to terminals, so only they take a backup file and --restart.
    if (shape.writes) {
        parser.addOption({QStringLiteral("backup"),
                          QStringLiteral("Saves the values found before writing in FILE, a new "
                                         "file (default pairvane-backup-DATE-TIME-MS-PID.json)."),
                          QStringLiteral("FILE")});
        parser.addOption({QStringLiteral("restart"),
                          QStringLiteral("Restarts each written terminal, waits until it answers "
                                         "again and reads it back once more.")});
    }
    // restart also waits for terminals, so it shares --restart-wait without taking --restart
    // itself.
    if (shape.writes || shape.restarts) {
        parser.addOption({QStringLiteral("restart-wait"),
                          QStringLiteral("Waits up to S seconds for a restarted terminal "
                                         "(default 120)."),
                          QStringLiteral("S")});
    }
    const bool restore = name == QLatin1String("restore");
    if (restore) {
        parser.addOption(
            {QStringLiteral("address-without-serial"),
             QStringLiteral("Restores the backup's entry for ADDRESS although it has no serial "
                            "number, to whatever terminal answers there (repeat for more "
                            "addresses). Other entries without one are not restored."),
             QStringLiteral("ADDRESS")});
    }
    if (shape.all) {
        parser.addOption({QStringLiteral("all"),
                          QStringLiteral("Writes every profile option, not only those that "
                                         "differ.")});
    }
    parser.addPositionalArgument(QString::fromLatin1(shape.argumentName),
                                 shape.discover ? QStringLiteral("Address ranges.")
                                                : QStringLiteral("The file to work from."));

    // QCommandLineParser treats the first element as the program name and parses only what
    // follows, so the command's own words must sit behind one.
    arguments.prepend(QStringLiteral("pairvane-site ") + name);
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return kExitUnusable;
    }
    // Help is checked only after a successful parse, so --help next to an unknown option prints
    // the parse error instead.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Replaces Qt's generated first line, up to its newline, with the command's own synopsis.
        text.replace(0, text.indexOf(u'\n'),
                     QStringLiteral("Usage: pairvane-site ") + QString::fromLatin1(shape.synopsis));
        std::fprintf(stdout, "%s", qPrintable(text));
        return kExitOk;
    }
    const QStringList positional = parser.positionalArguments();
    // discover takes one range or more; every other command takes exactly one file.
    if (positional.isEmpty() || (!shape.discover && positional.size() != 1)) {
        printError(QStringLiteral("usage: pairvane-site %1 (see --help)")
                       .arg(QString::fromLatin1(shape.synopsis)));
        return kExitUnusable;
    }
    // Parsed before the commands branch, since every command takes --jobs.
    const auto jobs = jobsOption(parser, allowedJobs);
    if (!jobs) {
        return kExitUnusable;
    }

    if (shape.discover) {
        // --max-addresses accepts 1 to 2^24, the size of a /8.
        const auto max = intOption(parser, QStringLiteral("max-addresses"), 1, 1 << 24,
                                   static_cast<int>(kDefaultMaxAddresses));
        if (!max) {
            return kExitUnusable;
        }
        // Checked before any address is swept, so a bad --out, or one that would overwrite a
        // filled-in inventory, stops the run with nothing done.
        if (auto clash = discoverOutClash(parser.value(QStringLiteral("out")))) {
            printError(*clash);
            return kExitUnusable;
        }
        DiscoverSettings settings{positional, static_cast<std::uint64_t>(*max),
                                  parser.value(QStringLiteral("out")),
                                  parser.isSet(QStringLiteral("verbose")), RunnerSettings{}};
        // runner.stopAtOnce points into stopRequest, which main keeps alive until the command
        // returns.
        settings.runner.jobs = *jobs;
        settings.runner.stopAtOnce = &stopRequest.atOnce;
        return discoverCommand(settings, stop);
    }

    // Only the inventory and backup commands take --retry; 0 means each terminal is tried once.
    const auto retries = intOption(parser, QStringLiteral("retry"), 0, kMaxRetries, 0);
    if (!retries) {
        return kExitUnusable;
    }
    InventorySettings settings;
    settings.inputPath = positional.front();
    settings.reportPath = parser.value(QStringLiteral("report"));
    settings.onlyFailedPath = parser.value(QStringLiteral("only-failed"));
    settings.runner.jobs = *jobs;
    settings.runner.retries = *retries;
    settings.runner.stopAtOnce = &stopRequest.atOnce;
    // Only the .json and .csv report names are accepted, so any other name is refused now instead
    // of at the end of the run.
    if (!settings.reportPath.isEmpty() && !isReportPath(settings.reportPath)) {
        printError(QStringLiteral("--report %1: the name must end in .json or .csv")
                       .arg(settings.reportPath));
        return kExitUnusable;
    }
    if (shape.writes || shape.restarts) {
        const auto wait =
            intOption(parser, QStringLiteral("restart-wait"), 1, kMaxRestartWaitSeconds, 120);
        if (!wait) {
            return kExitUnusable;
        }
        // Set for apply, restore and restart; plan keeps the default wait of ApplySettings.
        settings.apply.restartWait = std::chrono::seconds(*wait);
    }
    if (shape.writes) {
        settings.backupPath = parser.value(QStringLiteral("backup"));
        settings.apply.restart = parser.isSet(QStringLiteral("restart"));
        // --all is registered for apply only; shape.all keeps restore from asking about an option
        // it does not have.
        settings.apply.all = shape.all && parser.isSet(QStringLiteral("all"));
    }
    if (restore) {
        // Each address is stored in the parsed address's own spelling rather than as typed, and
        // one bad address refuses the whole command.
        for (const QString& text : parser.values(QStringLiteral("address-without-serial"))) {
            const auto address = pairvane::Ipv4Address::parse(text);
            if (!address) {
                printError(
                    QStringLiteral("--address-without-serial %1: not an IPv4 address").arg(text));
                return kExitUnusable;
            }
            settings.addressesWithoutSerial.append(address->toString());
        }
    }
    const QString inputKind = restore ? QStringLiteral("backup") : QStringLiteral("inventory");
    // A report or backup over the file being read, or a report over the backup, is refused here,
    // before any command starts.
    if (auto clash = outputClash(
            {settings.inputPath, inputKind, settings.reportPath, settings.backupPath})) {
        printError(*clash);
        return kExitUnusable;
    }
    if (name == QLatin1String("plan")) {
        return planCommand(settings, stop);
    }
    if (name == QLatin1String("apply")) {
        return applyCommand(settings, stop);
    }
    // restart is told apart by its flag, and restore is what remains, since main accepts only the
    // five known command words.
    if (shape.restarts) {
        return restartCommand(settings, stop);
    }
    return restoreCommand(settings, stop);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pairvane-site"));
    // The program path is dropped, so the list starts with the command word.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty() || arguments.front() == QLatin1String("--help") ||
        arguments.front() == QLatin1String("-h")) {
        std::fprintf(arguments.isEmpty() ? stderr : stdout, "%s", kOverview);
        return arguments.isEmpty() ? kExitUnusable : kExitOk;
    }
    if (arguments.front() == QLatin1String("--version") ||
        arguments.front() == QLatin1String("-v")) {
        std::fprintf(stdout, "pairvane-site %s\n", PAIRVANE_VERSION);
        return kExitOk;
    }
    // The command word is taken off the list; runCommand parses only what follows it.
    const QString name = arguments.takeFirst();
    const auto shape = commands().find(name);
    if (shape == commands().end()) {
        printError(QStringLiteral("unknown command \"%1\" (discover, plan, apply, restore or "
                                  "restart; see --help)")
                       .arg(name));
        return kExitUnusable;
    }
    // These run only for a known command, so help, the version and an unknown word touch neither
    // the malloc arenas, the descriptor limit nor the stop handling.
    WorkerThread::shareFewMallocArenas();
    // Read once, before any command runs, and passed down as the cap for --jobs.
    const int allowedJobs = terminalsAllowedAtOnce();
    const StopRequest stopRequest = installStopRequest();
    const int status = runCommand(name, shape->second, arguments, stopRequest, allowedJobs);
    // atOnce is set by a second Ctrl+C or SIGTERM, as the usage text says; the status runCommand
    // gave is then replaced by the stopped one.
    if (stopRequest.atOnce.load()) {
        // Threads still blocked on a terminal may be left behind: end without unwinding what
        // they use. The report is written by now.
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit skips static destructors and atexit handlers, which is why the link registry is
        // never destroyed. The streams are flushed first, since _Exit need not flush them.
        std::_Exit(kExitStopped);
    }
    return status;
}
