// pairvane-emulator: a terminal on the network that speaks the terminal side of the terminal link
// protocol, for trying the program and for its tests without real hardware.

#include "command_line.h"
#include "event_log.h"
#include "pairvane_version.h"
#include "quit_on_signal.h"
#include "terminal_server.h"
#include "terminal_state.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

void printError(const QString& message) {
    const QByteArray line = (QStringLiteral("pairvane-emulator: ") + message + '\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace pairvane::emulator;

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
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        printError(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().front()));
        return 2;
    }

    auto parsed = settingsFromParser(parser);
    if (auto* error = std::get_if<QString>(&parsed)) {
        printError(*error);
        return 2;
    }
    const EmulatorSettings settings = std::get<EmulatorSettings>(std::move(parsed));

    auto loaded = loadOrCreateState(settings.statePath);
    if (auto* error = std::get_if<StateFileError>(&loaded)) {
        printError(error->message);
        return 1;
    }

    TerminalServer server(settings, std::get<TerminalState>(std::move(loaded)));
    QObject::connect(&server, &TerminalServer::listening, [](const QString& address, quint16 port) {
        // Tests and scripts wait for exactly this line.
        std::printf("listening on %s:%u\n", qPrintable(address), static_cast<unsigned>(port));
        std::fflush(stdout);
    });
    QObject::connect(&server, &TerminalServer::failed, &app, [](const QString& message) {
        printError(message);
        QCoreApplication::exit(1);
    });

    QuitOnSignal quitOnSignal;
    QObject::connect(&quitOnSignal, &QuitOnSignal::quitRequested, &app, [](int signalNumber) {
        logEvent(QStringLiteral("-"), QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });

    if (auto problem = server.start()) {
        printError(*problem);
        return 1;
    }
    return QCoreApplication::exec();
}
