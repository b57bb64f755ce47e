/*
 * Turns the emulator's command line into EmulatorSettings, checking each value and returning a
 * message for the first one that cannot be used. addEmulatorOptions registers the options, every
 * one but --state with a default, so settingsFromParser needs a parser that has those options and
 * has processed the arguments. The listen address is read first because the default state path is
 * derived from it. The fault options are read last through faultsFromParser, whose message is
 * passed up unchanged.
 */
#include "emulator/command_line.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pairvane::emulator {
namespace {

// Option names without the leading dashes; badValue and the help output add them.
constexpr char kListen[] = "listen";
constexpr char kState[] = "state";
constexpr char kTerminalNumber[] = "terminal-number";
constexpr char kProtocol[] = "protocol";
constexpr char kRestartSeconds[] = "restart-seconds";
constexpr char kIdleTimeout[] = "idle-timeout";
constexpr char kFrameTimeout[] = "frame-timeout";

// A day is far beyond any sensible limit and keeps milliseconds inside an int.
constexpr double kMaxSeconds = 86400;

// Seconds as a decimal number ("0.5", "3"), into milliseconds.
std::optional<int> parseSeconds(const QString& text, bool allowZero) {
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeconds ||
        (!allowZero && seconds == 0)) {
        return std::nullopt;
    }
    // Rounded to the nearest millisecond: "0.0004" gives 0 and "0.0016" gives 2, while 86400 gives
    // 86,400,000.
    const int ms = static_cast<int>(std::lround(seconds * 1000));
    // A limit too small to see must not become "no limit at all" for a zero-length timer.
    return allowZero ? ms : std::max(ms, 1);
}

// Forms the message "--NAME VALUE: EXPECTED", for example "--protocol 3: expected 1 or 2".
QString badValue(const char* name, const QString& value, const QString& expected) {
    return QStringLiteral("--%1 %2: %3").arg(QLatin1String(name), value, expected);
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    const QStringList hostAndPort = text.split(QLatin1Char(':'));
    if (hostAndPort.size() > 2) {
        return std::nullopt;
    }
    const auto address = Ipv4Address::parse(hostAndPort.front());
    if (!address) {
        return std::nullopt;
    }
    // Without ":PORT" the terminal port is used, not 0; port 0 only comes from an explicit ":0".
    ListenAddress result{*address, protocol::kTerminalPort};
    if (hostAndPort.size() == 2) {
        const QString& portText = hostAndPort.back();
        bool isNumber = false;
        const uint port = portText.toUInt(&isNumber);
        const bool digitsOnly =
            !portText.isEmpty() && portText.size() <= 5 &&
            std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); });
        if (!isNumber || !digitsOnly || port > 65535) {
            return std::nullopt;
        }
        result.port = static_cast<std::uint16_t>(port);
    }
    return result;
}

// The port goes into the name as given, so a listen address with port 0 names a file ending in
// "-0.json".
QString defaultStatePath(const ListenAddress& listen) {
    return QStringLiteral("terminal-state-%1-%2.json")
        .arg(listen.address.toString())
        .arg(listen.port);
}

void addEmulatorOptions(QCommandLineParser& parser) {
    using O = QCommandLineOption;
    // Options with a default make parser.value() return that default when the flag is absent;
    // --state has none, so settingsFromParser asks isSet for it.
    parser.addOptions({
        O(QLatin1String(kListen),
          QStringLiteral(
              "Listen on ADDRESS[:PORT], a unicast IPv4 address: loopback or one of "
              "this machine's own (default 127.0.0.1:4370; port 0 takes a free port; "
              "0.0.0.0, broadcast and multicast are refused). The first line on standard output is "
              "\"listening on ADDRESS:PORT\", printed again after every restart."),
          QStringLiteral("ADDRESS[:PORT]"), QStringLiteral("127.0.0.1:4370")),
        O(QLatin1String(kState),
          QStringLiteral("The JSON file holding the terminal's identity and options (default "
                         "terminal-state-ADDRESS-PORT.json in the current folder, after "
                         "--listen). Created with factory values when missing; a file that "
                         "cannot be read or used (not a regular file, over 1 MiB, not UTF-8 "
                         "JSON, unknown keys) stops the emulator and is left untouched. Only one "
                         "emulator at a time may use a state file (FILE.lock)."),
          QStringLiteral("FILE")),
        O(QLatin1String(kTerminalNumber),
          QStringLiteral("The terminal's own number, 1 to 255 (default 1)."), QStringLiteral("N"),
          QStringLiteral("1")),
        O(QLatin1String(kProtocol),
          QStringLiteral("The newest link protocol version spoken, 1 or 2 (default 2). With 1 "
                         "the terminal answers a version-2 HELLO with UNSUPPORTED_VERSION, as "
                         "terminals without pipelining do."),
          QStringLiteral("V"), QStringLiteral("2")),
        O(QLatin1String(kRestartSeconds),
          QStringLiteral("How long a restart refuses connections, in seconds; fractions allowed "
                         "(default 3)."),
          QStringLiteral("S"), QStringLiteral("3")),
        O(QLatin1String(kIdleTimeout),
          QStringLiteral("Close a linked connection that sends no complete request for S "
                         "seconds (default 600)."),
          QStringLiteral("S"), QStringLiteral("600")),
        O(QLatin1String(kFrameTimeout),
          QStringLiteral(
              "Close a connection whose frame is still incomplete S seconds after its "
              "first byte, one without its HELLO answered OK S seconds after connecting, and "
              "one whose peer has read none of its replies for S seconds (default "
              "10)."),
          QStringLiteral("S"), QStringLiteral("10")),
    });
    // The fault options go onto the same parser, so faultsFromParser later reads them from it.
    parser.addOptions(faultOptions());
}

std::variant<EmulatorSettings, QString> settingsFromParser(const QCommandLineParser& parser) {
    EmulatorSettings settings;

    const QString listenText = parser.value(QLatin1String(kListen));
    const auto listen = parseListenAddress(listenText);
    if (!listen) {
        return badValue(kListen, listenText,
                        QStringLiteral("expected an IPv4 address such as 127.0.0.1, optionally "
                                       "followed by :PORT with PORT 0 to 65535"));
    }
    if (const auto reason = notUnicast(listen->address)) {
        return badValue(
            kListen, listenText,
            QStringLiteral("%1; expected a unicast address such as 127.0.0.1").arg(*reason));
    }
    settings.listen = *listen;

    // The default follows the listen address just read; an explicit --state replaces it, and an
    // empty one is refused instead of falling back to the default.
    settings.statePath = defaultStatePath(settings.listen);
    if (parser.isSet(QLatin1String(kState))) {
        settings.statePath = parser.value(QLatin1String(kState));
        if (settings.statePath.isEmpty()) {
            return badValue(kState, settings.statePath, QStringLiteral("expected a file name"));
        }
    }

    const QString numberText = parser.value(QLatin1String(kTerminalNumber));
    bool isNumber = false;
    // Only 1 to 255 pass, so the cast to std::uint8_t below keeps the value; "0" and "256" are
    // refused.
    const int number = numberText.toInt(&isNumber);
    if (!isNumber || number < 1 || number > 255) {
        return badValue(kTerminalNumber, numberText, QStringLiteral("expected 1 to 255"));
    }
    settings.terminalNumber = static_cast<std::uint8_t>(number);

    const QString versionText = parser.value(QLatin1String(kProtocol));
    // Compared as text, so only "1" and "2" pass; "01" is refused although toInt would read it as
    // 1.
    if (versionText == QLatin1String("1") || versionText == QLatin1String("2")) {
        settings.protocolVersion = static_cast<std::uint8_t>(versionText.toInt());
    } else {
        return badValue(kProtocol, versionText, QStringLiteral("expected 1 or 2"));
    }

    // Each limit names its option, the settings field it fills and whether zero is allowed; only
    // the restart time may be zero.
    struct Limit {
        const char* name;
        int* into;
        bool allowZero;
    };
    for (const Limit& limit : {Limit{kRestartSeconds, &settings.restartMs, true},
                               Limit{kIdleTimeout, &settings.idleTimeoutMs, false},
                               Limit{kFrameTimeout, &settings.frameTimeoutMs, false}}) {
        const QString text = parser.value(QLatin1String(limit.name));
        const auto ms = parseSeconds(text, limit.allowZero);
        if (!ms) {
            // For example "--idle-timeout 0: expected seconds from more than 0 to 86400".
            return badValue(
                limit.name, text,
                QStringLiteral("expected seconds from %1 to %2")
                    .arg(limit.allowZero ? QStringLiteral("0") : QStringLiteral("more than 0"))
                    .arg(kMaxSeconds));
        }
        *limit.into = *ms;
    }

    // faultsFromParser already names its own flag in its message, so that message is returned as
    // it is.
    auto faults = faultsFromParser(parser);
    if (auto* error = std::get_if<QString>(&faults)) {
        return *error;
    }
    settings.faults = std::get<Faults>(std::move(faults));
    return settings;
}

}  // namespace pairvane::emulator
