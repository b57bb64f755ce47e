/*
 * Turns the lab flags into one EmulatorSettings per address and runs a TerminalServer for each in
 * one process. labFromParser checks the range, the flags that cannot go with --lab and the state
 * folder, then parses every --faults-at into a span and its Faults. It then walks the range,
 * giving each terminal the shared settings, its own address on the terminal port, a state file, a
 * log tag and the faults of every span that contains it. Lab::start takes that plan, then locks
 * and loads each state file and starts the servers in order, all tied to one SharedConnectionLimit
 * whose eviction chooses across every server. listening() is held back until every terminal
 * listens.
 */
#include "emulator/lab.h"

#include "emulator/event_log.h"
#include "emulator/terminal_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace pairvane::emulator {

namespace {

// Builds the "--name" spelling that error messages use, e.g. "--faults-at" from kFaultsAt.
QString flag(const char* name) {
    return QStringLiteral("--") + QLatin1String(name);
}

// An inclusive range of addresses as integers; first equals last for a single address.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

std::optional<std::uint32_t> addressValue(const QString& text) {
    // The lab's terminals are always on the terminal port, so a port is refused with the rest.
    const auto address = Ipv4Address::parse(text);
    return address ? std::optional(address->toUInt32()) : std::nullopt;
}

// "ADDRESS" or "FIRST-LAST".
std::optional<Span> parseSpan(const QString& text) {
    // A lone address splits into one piece, so front and back are the same and the span holds one
    // address; three or more pieces, as in "a-b-c", are refused.
    const QStringList ends = text.split(u'-');
    if (ends.size() > 2) {
        return std::nullopt;
    }
    const auto first = addressValue(ends.front());
    const auto last = addressValue(ends.back());
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    return Span{*first, *last};
}

struct FaultsAt {
    Span span;
    Faults faults;
};

std::variant<FaultsAt, QString> parseFaultsAt(const QString& text) {
    const qsizetype equals = text.indexOf(u'=');
    // equals must be above zero: a missing '=' (-1) and an '=' in first place, with no range
    // before it, both end in the ADDRESS=FLAGS message.
    const auto span = equals > 0 ? parseSpan(text.left(equals)) : std::nullopt;
    if (!span) {
        return QStringLiteral("%1 %2: expected ADDRESS=FLAGS or FIRST-LAST=FLAGS")
            .arg(flag(labflag::kFaultsAt), text);
    }
    // A private parser that knows only the fault options, so FLAGS can name nothing but fault
    // flags; any other flag fails parse with the parser's own error text.
    QCommandLineParser parser;
    parser.addOptions(faultOptions());
    // QCommandLineParser::parse treats its first argument as the program name, so a placeholder
    // goes first; splitCommand honours quotes, so a quoted value with spaces stays one argument.
    if (!parser.parse(QStringList{QStringLiteral("faults")} +
                      QProcess::splitCommand(text.mid(equals + 1)))) {
        return QStringLiteral("%1 %2: %3").arg(flag(labflag::kFaultsAt), text, parser.errorText());
    }
    // Bare words in FLAGS, such as a value left without its flag, are refused rather than dropped.
    if (!parser.positionalArguments().isEmpty()) {
        return QStringLiteral("%1 %2: unexpected %3")
            .arg(flag(labflag::kFaultsAt), text, parser.positionalArguments().front());
    }
    // The same reading as the top-level fault flags, so a bad value gets the same message,
    // prefixed with the whole --faults-at text.
    auto faults = faultsFromParser(parser);
    if (auto* error = std::get_if<QString>(&faults)) {
        return QStringLiteral("%1 %2: %3").arg(flag(labflag::kFaultsAt), text, *error);
    }
    return FaultsAt{*span, std::get<Faults>(std::move(faults))};
}

}  // namespace

QList<QCommandLineOption> labOptions() {
    using O = QCommandLineOption;
    return {
        O(QLatin1String(labflag::kLab),
          QStringLiteral("Serve a whole site: one terminal on port 4370 of each address from FIRST "
                         "to LAST (at most %1), each with its own serial number and state file. "
                         "Not with --listen or --state.")
              .arg(kMaxLabTerminals),
          QStringLiteral("FIRST-LAST")),
        O(QLatin1String(labflag::kStateDir),
          QStringLiteral("With --lab: the folder of the state files, one per terminal named "
                         "terminal-ADDRESS.json (created when missing)."),
          QStringLiteral("DIR")),
        O(QLatin1String(labflag::kFaultsAt),
          QStringLiteral("With --lab: give the terminals of ADDRESS or FIRST-LAST the fault flags "
                         "FLAGS as well, e.g. \"127.0.1.5=--reject-write WiegandID\". "
                         "Repeatable; fault flags given outside it apply to every terminal."),
          QStringLiteral("RANGE=FLAGS")),
    };
}

bool wantsLab(const QCommandLineParser& parser) {
    return parser.isSet(QLatin1String(labflag::kLab));
}

namespace {

// "PREFIX" and the address's last three parts, three digits each.
std::string serialFromAddress(const char* prefix, Ipv4Address address) {
    const std::uint32_t value = address.toUInt32();
    // Sixteen bytes are enough: a three-letter prefix and nine digits use twelve, plus the
    // terminator.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%s%03u%03u%03u", prefix, (value >> 16) & 0xFFu,
                  (value >> 8) & 0xFFu, value & 0xFFu);
    return serial;
}

}  // namespace

std::string labSerialNumber(Ipv4Address address) {
    return serialFromAddress("PVL", address);
}

std::string standaloneSerialNumber(const ListenAddress& listen) {
    // The port is appended, so emulators on one address but at ports 4370 and 4371 get serials
    // ending "-4370" and "-4371".
    return serialFromAddress("PVE", listen.address) + '-' + std::to_string(listen.port);
}

// Named options and info items are sets, so a name given in both appears once; counted faults are
// appended, so one given in both is listed twice.
Faults combinedFaults(Faults a, const Faults& b) {
    a.rejectedWrites.insert(b.rejectedWrites.begin(), b.rejectedWrites.end());
    a.missingOptions.insert(b.missingOptions.begin(), b.missingOptions.end());
    a.ignoredWrites.insert(b.ignoredWrites.begin(), b.ignoredWrites.end());
    a.missingInfo.insert(b.missingInfo.begin(), b.missingInfo.end());
    a.dropAt.insert(a.dropAt.end(), b.dropAt.begin(), b.dropAt.end());
    a.stallAt.insert(a.stallAt.end(), b.stallAt.begin(), b.stallAt.end());
    // Delays are not added together: 100 and 250 combine to 250.
    a.delayMs = std::max(a.delayMs, b.delayMs);
    a.busy = a.busy || b.busy;
    a.refuseRestart = a.refuseRestart || b.refuseRestart;
    return a;
}

std::variant<LabPlan, QString> labFromParser(const QCommandLineParser& parser,
                                             const EmulatorSettings& shared) {
    const QString rangeText = parser.value(QLatin1String(labflag::kLab));
    const auto span = parseSpan(rangeText);
    if (!span) {
        return QStringLiteral("%1 %2: expected FIRST-LAST, two IPv4 addresses in order")
            .arg(flag(labflag::kLab), rangeText);
    }
    if (std::uint64_t{span->last} - span->first + 1 > kMaxLabTerminals) {
        return QStringLiteral("%1 %2: at most %3 terminals")
            .arg(flag(labflag::kLab), rangeText)
            .arg(kMaxLabTerminals);
    }
    // The lab sets --listen and --state for each terminal itself, so giving either one is an error
    // rather than being ignored.
    for (const char* single : {"listen", "state"}) {
        if (parser.isSet(QLatin1String(single))) {
            return QStringLiteral("%1 cannot be used with %2: each lab terminal has its own")
                .arg(flag(single), flag(labflag::kLab));
        }
    }
    const QString stateDir = parser.value(QLatin1String(labflag::kStateDir));
    // There is no default folder: a missing or empty value stops here.
    if (stateDir.isEmpty()) {
        return QStringLiteral("%1 needs %2 DIR for its terminals' state files")
            .arg(flag(labflag::kLab), flag(labflag::kStateDir));
    }
    std::vector<FaultsAt> faultsAt;
    // Every --faults-at value is parsed before any terminal is built, so the first bad one is
    // reported even if it covers no address of the range.
    for (const QString& text : parser.values(QLatin1String(labflag::kFaultsAt))) {
        auto parsed = parseFaultsAt(text);
        if (auto* error = std::get_if<QString>(&parsed)) {
            return *error;
        }
        faultsAt.push_back(std::get<FaultsAt>(std::move(parsed)));
    }

    LabPlan plan;
    for (std::uint64_t value = span->first; value <= span->last; ++value) {
        const auto ip = static_cast<std::uint32_t>(value);
        const Ipv4Address address = Ipv4Address::fromUInt32(ip);
        // As for --listen: a lab terminal listens on one host's address or not at all.
        if (const auto reason = notUnicast(address)) {
            return QStringLiteral("%1 %2: %3: %4; expected unicast addresses such as %5")
                .arg(flag(labflag::kLab), rangeText, address.toString(), *reason,
                     QStringLiteral("127.0.1.1-127.0.1.40"));
        }
        // Starting from the shared settings means plain fault flags and every other common setting
        // apply to each terminal before any span-specific faults are added.
        EmulatorSettings terminal = shared;
        terminal.listen = {address, protocol::kTerminalPort};
        terminal.statePath =
            QDir(stateDir).filePath(QStringLiteral("terminal-%1.json").arg(address.toString()));
        terminal.logTag = address.toString();
        // Every span that contains the address is merged, in the order given. Spans may overlap,
        // and a span that lies outside the lab's range matches no terminal.
        for (const FaultsAt& extra : faultsAt) {
            if (ip >= extra.span.first && ip <= extra.span.last) {
                terminal.faults = combinedFaults(terminal.faults, extra.faults);
            }
        }
        plan.terminals.push_back(std::move(terminal));
    }
    return plan;
}

Lab::Lab(LabPlan plan, QObject* parent) : QObject(parent), plan_(std::move(plan)) {}

Lab::~Lab() = default;

std::optional<QString> Lab::start() {
    // Every state file lies in the one --state-dir, so the first terminal's folder is the only one
    // to create; an empty plan creates nothing.
    if (!plan_.terminals.empty()) {
        const QString dir = QFileInfo(plan_.terminals.front().statePath).absolutePath();
        if (!QDir().mkpath(dir)) {
            return QStringLiteral("cannot create the state folder %1").arg(dir);
        }
    }
    // For the shared limit, this picks across all servers the connection with the smallest id
    // among those without a link and evicts it. It returns false when no server has such a
    // connection. It is set here because it reads servers_ and captures this.
    limit_.evictOldest = [this] {
        TerminalServer* holder = nullptr;
        std::optional<ConnectionId> oldest;
        for (const auto& server : servers_) {
            const auto candidate = server->oldestWithoutLink();
            if (candidate && (!oldest || *candidate < *oldest)) {
                oldest = candidate;
                holder = server.get();
            }
        }
        if (holder == nullptr) {
            return false;
        }
        holder->evict(*oldest);
        return true;
    };
    for (const EmulatorSettings& settings : plan_.terminals) {
        // Each terminal's state file is locked as a single emulator's is, so a lab and another
        // emulator never write the same file.
        auto locked = lockStateFile(settings.statePath);
        if (auto* error = std::get_if<StateFileError>(&locked)) {
            return error->message;
        }
        locks_.push_back(std::get<std::unique_ptr<QLockFile>>(std::move(locked)));
        // A missing file is first written with the lab serial, so this terminal is told apart from
        // its neighbours; an existing file keeps whatever serial it holds.
        if (!QFile::exists(settings.statePath)) {
            TerminalState fresh = factoryState();
            fresh.identity.serialNumber = labSerialNumber(settings.listen.address);
            if (auto problem = saveState(settings.statePath, fresh)) {
                return problem->message;
            }
        }
        // The state is loaded back after the fresh save, so new and existing files take the same
        // path into the server.
        auto loaded = loadOrCreateState(settings.statePath);
        if (auto* error = std::get_if<StateFileError>(&loaded)) {
            return error->message;
        }
        auto server = std::make_unique<TerminalServer>(
            settings, std::get<TerminalState>(std::move(loaded)), &limit_);
        // Listens from the first start are swallowed while started_ is false and announced
        // together at the end.
        connect(server.get(), &TerminalServer::listening, this,
                [this](const QString& address, quint16 port) {
                    if (started_) {  // a restarted terminal listens again
                        emit listening(address, port);
                    }
                });
        // One terminal that cannot go on (its state file became unusable, its address was taken
        // while it restarted) is down, as a real one would be; the rest of the site carries on.
        connect(server.get(), &TerminalServer::failed, this,
                [tag = settings.logTag](const QString& message) {
                    logEvent(tag + QStringLiteral(" -"),
                             QStringLiteral("terminal down: %1").arg(message));
                });
        // A server that fails to start is not kept; servers started before it stay in servers_
        // while the problem is returned.
        if (auto problem = server->start()) {
            return problem;
        }
        servers_.push_back(std::move(server));
    }
    // Set before the announcements, so that from here on each restart's listening() passes
    // straight through.
    started_ = true;
    // Announced in plan order, which is address order, and only once every terminal listens.
    for (const EmulatorSettings& settings : plan_.terminals) {
        emit listening(settings.listen.address.toString(), settings.listen.port);
    }
    return std::nullopt;
}

}  // namespace pairvane::emulator
