#include "site_bench.h"

#include "emulator_process.h"
#include "silent_listener.h"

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

QString writeInventory(const QString& dir, const QString& name, int first, int count) {
    QString text = QStringLiteral("address,role\n");
    for (int i = first; i < first + count; ++i) {
        text += applyTerminal(i) +
                (i % 2 == 0 ? QStringLiteral(",master\n") : QStringLiteral(",slave\n"));
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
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
    const QString many = writeInventory(work.path(), QStringLiteral("256.csv"), 0, 256);
    const QString one = writeInventory(work.path(), QStringLiteral("1.csv"), 1023, 1);
    const QString all = writeInventory(work.path(), QStringLiteral("1024.csv"), 0, 1024);
    const auto applyArgs = [&](const QString& inventory) {
        // --all: every round writes all eleven options, not only what the last round left.
        return QStringList{QStringLiteral("apply"),
                           inventory,
                           QStringLiteral("--all"),
                           QStringLiteral("--jobs"),
                           QString::number(kJobs),
                           QStringLiteral("--backup"),
                           QDir(work.path()).filePath(QStringLiteral("backup.json"))};
    };
    std::vector<double> manyS;
    std::vector<double> eightOnesS;
    std::vector<double> peak256;
    for (int round = 0; round < options.rounds; ++round) {
        auto single = runSite(options.sitePath, work.path(), applyArgs(one));
        auto site = runSite(options.sitePath, work.path(), applyArgs(many));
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

    auto thousand = runSite(options.sitePath, work.path(), applyArgs(all));
    if (auto* error = std::get_if<QString>(&thousand)) {
        result.error = *error;
        return result;
    }
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 256 terminals"),
                                         QStringLiteral("MB"), peak256));
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 1,024 terminals"),
                                         QStringLiteral("MB"), {std::get<Run>(thousand).peakMb}));
    result.notes.append(
        QStringLiteral(
            "site: times are whole runs of pairvane-site, its start-up included, on one lab "
            "process "
            "with every reply %1 ms late; the apply writes all eleven options (--all) so every "
            "round "
            "does the same work. Peak memory is VmHWM read from /proc while the tool runs.")
            .arg(kReplyDelayMs));
    return result;
}

}  // namespace pairvane::bench
