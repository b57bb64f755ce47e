// pairvane-emulator: a terminal on the network that speaks the terminal side of the terminal link
// protocol, for trying the program and for its tests without real hardware.

#include "emulator/command_line.h"
#include "emulator/event_log.h"
#include "emulator/lab.h"
#include "emulator/quit_on_signal.h"
#include "emulator/terminal_server.h"
#include "emulator/terminal_state.h"
#include "pairvane_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

// Prefixes the program name, writes UTF-8 to stderr and flushes at once, so the message is out
// even when an early return ends the process.
void printError(const QString& message) {
    const QByteArray line = (QStringLiteral("pairvane-emulator: ") + message + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace pairvane::emulator;

#ifdef Q_OS_UNIX
    // Before anything is written: a reader of the event log or of a connection that has gone away
    // must give a failed write, not end the terminal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pairvane-emulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PAIRVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A terminal emulator that speaks the terminal side of the terminal link "
                       "protocol, with faults that tests can switch on."));
    parser.addHelpOption();
    parser.addVersionOption();
    addEmulatorOptions(parser);
    parser.addOptions(labOptions());
    // process() ends the program itself for --help, --version or an unknown flag.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        printError(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().front()));
        // Exit code 2 marks a bad command line; the code 1 returns below mark a failure while
        // starting or running.
        return 2;
    }

    // Read even for a lab: these become the settings every lab terminal starts from, with the
    // listen address and state file replaced per terminal.
    auto parsed = settingsFromParser(parser);
    if (auto* error = std::get_if<QString>(&parsed)) {
        printError(*error);
        return 2;
    }
    const EmulatorSettings settings = std::get<EmulatorSettings>(std::move(parsed));

    const auto printListening = [](const QString& address, quint16 port) {
        // Tests and scripts wait for exactly this line.
        std::printf("listening on %s:%u\n", qPrintable(address), static_cast<unsigned>(port));
        std::fflush(stdout);
    };
    // Only for a single terminal: its failure ends the process with code 1, whereas Lab only logs
    // a failed lab terminal.
    const auto stopOnFailure = [](const QString& message) {
        printError(message);
        QCoreApplication::exit(1);
    };
    // Created before either branch, so SIGINT and SIGTERM make exec() return normally and the
    // destructors that release the state-file locks still run.
    QuitOnSignal quitOnSignal;
    QObject::connect(&quitOnSignal, &QuitOnSignal::quitRequested, &app, [](int signalNumber) {
        logEvent(QStringLiteral("-"), QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });

    if (wantsLab(parser)) {
        auto plan = labFromParser(parser, settings);
        if (auto* error = std::get_if<QString>(&plan)) {
            printError(*error);
            return 2;
        }
        Lab lab(std::get<LabPlan>(std::move(plan)));
        QObject::connect(&lab, &Lab::listening, printListening);
        if (auto problem = lab.start()) {
            printError(*problem);
            return 1;
        }
        return QCoreApplication::exec();
    }

    // Locked before the file is checked or written, so two emulators given one state file cannot
    // both create it.
    auto locked = lockStateFile(settings.statePath);
    if (auto* error = std::get_if<StateFileError>(&locked)) {
        printError(error->message);
        return 1;
    }
    // Held until main returns, which keeps the state file locked while the server runs.
    const auto stateLock = std::get<std::unique_ptr<QLockFile>>(std::move(locked));
    // A new file gets a serial built from --listen, so emulators side by side differ from their
    // first start.
    if (!QFile::exists(settings.statePath)) {
        TerminalState fresh = factoryState();
        fresh.identity.serialNumber = standaloneSerialNumber(settings.listen);
        if (auto problem = saveState(settings.statePath, fresh)) {
            printError(problem->message);
            return 1;
        }
    }

    auto loaded = loadOrCreateState(settings.statePath);
    if (auto* error = std::get_if<StateFileError>(&loaded)) {
        printError(error->message);
        return 1;
    }

    TerminalServer server(settings, std::get<TerminalState>(std::move(loaded)));
    QObject::connect(&server, &TerminalServer::listening, printListening);
    QObject::connect(&server, &TerminalServer::failed, &app, stopOnFailure);

    if (auto problem = server.start()) {
        printError(*problem);
        return 1;
    }
    return QCoreApplication::exec();
}
