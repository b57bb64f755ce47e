#include "bench/site_bench.h"

#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/delay_line.h"
#include "tests/support/emulator_process.h"
#include "tests/support/silent_listener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <variant>

namespace pairvane::bench {
namespace {

using testing::DelayLine;
using testing::EmulatorProcess;

constexpr int kReplyDelayMs = 10;
constexpr int kRunTimeoutMs = 300000;
constexpr int kJobs = 32;

// The lab terminals of each figure; none of these addresses is used by the tests.
const QString kDiscoverNet = QStringLiteral("127.10.200");
const QString kApplyFirst = QStringLiteral("127.10.204.0");
const QString kApplyLast = QStringLiteral("127.10.207.255");  // 1,024 terminals

QString hostIn(int third, int fourth) {
    return QStringLiteral("127.10.%1.%2").arg(third).arg(fourth);
}

// The i-th terminal (from 0) of the apply lab.
QString applyTerminal(int i) {
    return hostIn(204 + i / 256, i % 256);
}

struct Run {
    QString out;
    double seconds = 0;
    double peakMb = 0;  // VmHWM as last seen while it ran; 0 where /proc cannot tell
};

double peakOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Runs pairvane-site to its end; its time, and its peak memory seen by polling /proc.
std::variant<Run, QString> runSite(const QString& program, const QString& dir,
                                   const QStringList& args, const QList<int>& okStatuses = {0}) {
    QProcess site;
    site.setWorkingDirectory(dir);
    const QString outPath = QDir(dir).filePath(QStringLiteral("site-stdout.txt"));
    site.setStandardOutputFile(outPath);
    site.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("site-stderr.txt")));
    QElapsedTimer clock;
    clock.start();
    site.start(program, args);
    if (!site.waitForStarted(10000)) {
        return QStringLiteral("%1 did not start: %2").arg(program, site.errorString());
    }
    Run run;
    while (!site.waitForFinished(20)) {
        run.peakMb = std::max(run.peakMb, peakOf(site.processId()));
        if (clock.elapsed() > kRunTimeoutMs) {
            site.kill();
            site.waitForFinished();
            return QStringLiteral("pairvane-site %1 took over %2 s")
                .arg(args.join(u' '))
                .arg(kRunTimeoutMs / 1000);
        }
    }
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly)) {
        run.out = QString::fromUtf8(out.readAll());
    }
    if (site.exitStatus() != QProcess::NormalExit || !okStatuses.contains(site.exitCode())) {
        QFile err(QDir(dir).filePath(QStringLiteral("site-stderr.txt")));
        err.open(QIODevice::ReadOnly);
        return QStringLiteral("pairvane-site %1 ended with status %2: %3")
            .arg(args.join(u' '))
            .arg(site.exitCode())
            .arg(QString::fromUtf8(err.readAll().right(400)));
    }
    return run;
}

QString writeInventory(const QString& dir, const QString& name, const QStringList& addresses) {
    QString text = QStringLiteral("address,role\n");
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        text +=
            addresses[i] + (i % 2 == 0 ? QStringLiteral(",master\n") : QStringLiteral(",slave\n"));
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

// Terminals [first, first + count) of the apply lab.
QStringList applyTerminals(int first, int count) {
    QStringList addresses;
    for (int i = first; i < first + count; ++i) {
        addresses.append(applyTerminal(i));
    }
    return addresses;
}

// A folder on tmpfs when the system has one, so the terminals' state writes cost what the
// network delay stands for and no disk time.
// A discover that ran but did not find exactly the lab's terminals measures nothing.
std::optional<QString> wrongDiscovery(const Run& run) {
    const QString expected = QStringLiteral("64 terminals found among 256 addresses");
    if (run.out.contains(expected)) {
        return std::nullopt;
    }
    return QStringLiteral("discover did not report \"%1\"").arg(expected);
}

std::unique_ptr<QTemporaryDir> stateFolder() {
    if (QDir(QStringLiteral("/dev/shm")).exists()) {
        auto dir =
            std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pairvane-bench-XXXXXX"));
        if (dir->isValid()) {
            return dir;
        }
    }
    return std::make_unique<QTemporaryDir>();
}

// An apply with --jobs 32; --all makes every round write all eleven options, not only what the
// last round left.
QStringList applyArguments(const QString& workDir, const QString& inventory) {
    // The tool never writes a backup over an existing file: each round drops the last one's.
    QFile::remove(QDir(workDir).filePath(QStringLiteral("backup.json")));
    return QStringList{QStringLiteral("apply"),
                       inventory,
                       QStringLiteral("--all"),
                       QStringLiteral("--jobs"),
                       QString::number(kJobs),
                       QStringLiteral("--backup"),
                       QDir(workDir).filePath(QStringLiteral("backup.json"))};
}

// The apply to 256 terminals with a real network's round trip in front of each, on terminals that
// pipeline and on terminals that speak only version 1, side by side round by round.
std::optional<QString> measureApplyOverNetwork(const SiteBenchOptions& options,
                                               const QString& workDir, const QString& stateDir,
                                               ItemResult& result) {
    constexpr int kTerminals = 256;
    // Lab terminals on 208 (version 2) and 209 (version 1); the delay line's ends on 210 and 211.
    EmulatorProcess pipelinedLab;
    EmulatorProcess version1Lab;
    if (!pipelinedLab.startLab(hostIn(208, 0) + u'-' + hostIn(208, 255), {},
                               QDir(stateDir).filePath(QStringLiteral("pipelined")))) {
        return pipelinedLab.errorText();
    }
    if (!version1Lab.startLab(hostIn(209, 0) + u'-' + hostIn(209, 255),
                              {QStringLiteral("--protocol"), QStringLiteral("1")},
                              QDir(stateDir).filePath(QStringLiteral("version1")))) {
        return version1Lab.errorText();
    }
    DelayLine line{std::chrono::milliseconds(options.networkRoundTripMs)};
    std::vector<DelayLine::Route> routes;
    QStringList pipelinedEnds;
    QStringList version1Ends;
    for (int host = 0; host < kTerminals; ++host) {
        for (const auto& [lab, end] : {std::pair{208, 210}, std::pair{209, 211}}) {
            routes.push_back({QHostAddress(hostIn(end, host)), protocol::kTerminalPort,
                              QHostAddress(hostIn(lab, host)), protocol::kTerminalPort});
        }
        pipelinedEnds.append(hostIn(210, host));
        version1Ends.append(hostIn(211, host));
    }
    if (QString error = line.listen(routes); !error.isEmpty()) {
        return error;
    }
    const QString pipelined =
        writeInventory(workDir, QStringLiteral("pipelined.csv"), pipelinedEnds);
    const QString version1 = writeInventory(workDir, QStringLiteral("version1.csv"), version1Ends);
    std::vector<double> pipelinedS;
    std::vector<double> version1S;
    for (int round = 0; round < options.rounds; ++round) {
        // The order alternates so that neither always runs right after the other.
        std::vector<std::pair<const QString*, std::vector<double>*>> order{
            {&pipelined, &pipelinedS}, {&version1, &version1S}};
        if (round % 2 == 1) {
            std::swap(order[0], order[1]);
        }
        for (const auto& [inventory, seconds] : order) {
            auto run = runSite(options.sitePath, workDir, applyArguments(workDir, *inventory));
            if (auto* error = std::get_if<QString>(&run)) {
                return *error;
            }
            seconds->push_back(std::get<Run>(run).seconds);
        }
    }
    result.figures.push_back(
        pairedFigure(QStringLiteral("apply to 256 lab terminals, --jobs 32, %1 ms round trip")
                         .arg(options.networkRoundTripMs),
                     QStringLiteral("s"), pipelinedS,
                     QStringLiteral("the same on version-1 terminals"), version1S));
    return std::nullopt;
}

}  // namespace

ItemResult runSiteBench(const SiteBenchOptions& options) {
    ItemResult result;
    const QString delay = QString::number(kReplyDelayMs);
    QTemporaryDir work;
    auto state = stateFolder();

    EmulatorProcess discoverLab;
    if (!discoverLab.startLab(
            kDiscoverNet + QStringLiteral(".1-") + kDiscoverNet + QStringLiteral(".64"),
            {QStringLiteral("--delay-ms"), delay}, state->filePath(QStringLiteral("discover")))) {
        result.error = discoverLab.errorText();
        return result;
    }
    const QStringList discoverArgs{QStringLiteral("discover"),
                                   kDiscoverNet + QStringLiteral(".0/24")};
    // Every round's discovery must find exactly the lab's terminals; its time is its figure.
    const auto timeDiscovery = [&](std::vector<double>& seconds) -> std::optional<QString> {
        for (int round = 0; round < options.rounds; ++round) {
            auto run = runSite(options.sitePath, work.path(), discoverArgs);
            if (auto* error = std::get_if<QString>(&run)) {
                return *error;
            }
            if (auto wrong = wrongDiscovery(std::get<Run>(run))) {
                return wrong;
            }
            seconds.push_back(std::get<Run>(run).seconds);
        }
        return std::nullopt;
    };
    std::vector<double> discoverS;
    if (auto error = timeDiscovery(discoverS)) {
        result.error = *error;
        return result;
    }
    result.figures.push_back(
        plainFigure(QStringLiteral("discover a /24 with 64 lab terminals (--jobs 64)"),
                    QStringLiteral("s"), discoverS, 1.5));

    {
        std::vector<std::unique_ptr<testing::SilentListener>> silent;
        for (int host = 65; host <= 96; ++host) {
            silent.push_back(std::make_unique<testing::SilentListener>());
            if (!silent.back()->listen(QHostAddress(hostIn(200, host)), 4370)) {
                result.error =
                    QStringLiteral("no silent listener on %1:4370").arg(hostIn(200, host));
                return result;
            }
        }
        std::vector<double> withSilentS;
        if (auto error = timeDiscovery(withSilentS)) {
            result.error = *error;
            return result;
        }
        result.figures.push_back(
            plainFigure(QStringLiteral("the same with 32 addresses that never answer"),
                        QStringLiteral("s"), withSilentS, 3.5));
    }
    discoverLab.stop();

    EmulatorProcess applyLab;
    if (!applyLab.startLab(kApplyFirst + u'-' + kApplyLast, {QStringLiteral("--delay-ms"), delay},
                           state->filePath(QStringLiteral("apply")))) {
        result.error = applyLab.errorText();
        return result;
    }
    const QString many =
        writeInventory(work.path(), QStringLiteral("256.csv"), applyTerminals(0, 256));
    const QString one =
        writeInventory(work.path(), QStringLiteral("1.csv"), applyTerminals(1023, 1));
    const QString all =
        writeInventory(work.path(), QStringLiteral("1024.csv"), applyTerminals(0, 1024));
    std::vector<double> manyS;
    std::vector<double> eightOnesS;
    std::vector<double> peak256;
    for (int round = 0; round < options.rounds; ++round) {
        auto single = runSite(options.sitePath, work.path(), applyArguments(work.path(), one));
        auto site = runSite(options.sitePath, work.path(), applyArguments(work.path(), many));
        for (auto* run : {&single, &site}) {
            if (auto* error = std::get_if<QString>(run)) {
                result.error = *error;
                return result;
            }
        }
        eightOnesS.push_back(8 * std::get<Run>(single).seconds);
        manyS.push_back(std::get<Run>(site).seconds);
        peak256.push_back(std::get<Run>(site).peakMb);
    }
    result.figures.push_back(
        pairedFigure(QStringLiteral("apply to 256 lab terminals, --jobs 32"), QStringLiteral("s"),
                     manyS, QStringLiteral("8 x one terminal's apply"), eightOnesS, 1.3));

    auto thousand = runSite(options.sitePath, work.path(), applyArguments(work.path(), all));
    if (auto* error = std::get_if<QString>(&thousand)) {
        result.error = *error;
        return result;
    }
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 256 terminals"),
                                         QStringLiteral("MB"), peak256));
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 1,024 terminals"),
                                         QStringLiteral("MB"), {std::get<Run>(thousand).peakMb}));
    if (auto error = measureApplyOverNetwork(options, work.path(),
                                             state->filePath(QStringLiteral("network")), result)) {
        result.error = *error;
        return result;
    }
    result.notes.append(
        QStringLiteral(
            "site: times are whole runs of pairvane-site, its start-up included, on one lab "
            "process with every reply %1 ms late, except the apply at a %2 ms round trip, whose "
            "labs answer at once behind a delay line; the applies write all eleven options "
            "(--all) so every round does the same work. Peak memory is VmHWM read from /proc "
            "while the tool runs.")
            .arg(kReplyDelayMs)
            .arg(options.networkRoundTripMs));
    return result;
}

}  // namespace pairvane::bench
