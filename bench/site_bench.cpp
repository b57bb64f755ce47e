/*
 * Times the site tool on emulator labs and collects the results as figures. It measures discovery
 * of a /24 holding 64 terminals, then the same discovery with 32 silent addresses added. It then
 * times applies to 256 terminals, paired round by round with eight times a single-terminal apply,
 * and records peak memory at 256 and 1,024 terminals. After that it passes the work and state
 * folders to measureSiteOverNetwork. Each lab is stopped before the next one starts. The first
 * error at any step sets result.error and returns the figures gathered so far.
 */
#include "bench/site_bench.h"

#include "bench/site_network_bench.h"
#include "bench/site_run.h"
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

using testing::EmulatorProcess;

// This value is passed to both labs as --delay-ms and quoted in the note.
constexpr int kReplyDelayMs = 10;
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

// Terminals [first, first + count) of the apply lab.
QStringList applyTerminals(int first, int count) {
    QStringList addresses;
    for (int i = first; i < first + count; ++i) {
        addresses.append(applyTerminal(i));
    }
    return addresses;
}

// A discover that ran but did not find exactly the lab's terminals measures nothing.
std::optional<QString> wrongDiscovery(const SiteRun& run) {
    // The check is on the tool's printed output. The lab holds hosts .1 to .64 inside the 256
    // addresses of the /24.
    const QString expected = QStringLiteral("64 terminals found among 256 addresses");
    if (run.out.contains(expected)) {
        return std::nullopt;
    }
    return QStringLiteral("discover did not report \"%1\"").arg(expected);
}

// An apply with --jobs 32; --all makes every round write all eleven options, not only what the
// last round left. Each run gets a backup file of its own: the tool never writes over one.
QStringList applyArguments(const QString& workDir, const QString& inventory) {
    // The counter is static, so backup names stay distinct across every round and every call in
    // the process.
    static int runs = 0;
    ++runs;
    return QStringList{QStringLiteral("apply"),
                       inventory,
                       QStringLiteral("--all"),
                       QStringLiteral("--jobs"),
                       QString::number(kJobs),
                       QStringLiteral("--backup"),
                       QDir(workDir).filePath(QStringLiteral("backup-%1.json").arg(runs))};
}

}  // namespace

ItemResult runSiteBench(const SiteBenchOptions& options) {
    ItemResult result;
    // The descriptor limit is raised before any lab starts, and a failure stops the bench at once.
    if (auto error = raiseDescriptorLimit(1024)) {
        result.error = *error;
        return result;
    }
    const QString delay = QString::number(kReplyDelayMs);
    QTemporaryDir work;
    // Each lab, and the network part, gets its own subfolder of this state folder.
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
        // Every round runs the same arguments. The first failed or wrong round aborts the whole
        // measure, so no partial set of seconds is ever reported.
        for (int round = 0; round < options.rounds; ++round) {
            auto run = runSite(options.sitePath, work.path(), discoverArgs);
            if (auto* error = std::get_if<QString>(&run)) {
                return *error;
            }
            if (auto wrong = wrongDiscovery(std::get<SiteRun>(run))) {
                return wrong;
            }
            seconds.push_back(std::get<SiteRun>(run).seconds);
        }
        return std::nullopt;
    };
    std::vector<double> discoverS;
    if (auto error = timeDiscovery(discoverS)) {
        result.error = *error;
        return result;
    }
    // With no floor, the 1.5 s limit is held against the slowest round.
    result.figures.push_back(
        plainFigure(QStringLiteral("discover a /24 with 64 lab terminals (--jobs 64)"),
                    QStringLiteral("s"), discoverS, 1.5));

    {
        // The 32 listeners sit on hosts .65 to .96, inside the scanned /24 but outside the lab's
        // .1 to .64. They are destroyed at the end of this block, before the apply lab starts.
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
        // The single-terminal run and the 256-terminal run happen in the same round, so each ratio
        // compares runs made under the same conditions.
        auto single = runSite(options.sitePath, work.path(), applyArguments(work.path(), one));
        auto site = runSite(options.sitePath, work.path(), applyArguments(work.path(), many));
        for (auto* run : {&single, &site}) {
            if (auto* error = std::get_if<QString>(run)) {
                result.error = *error;
                return result;
            }
        }
        // The floor is 8 × one terminal's time, and 8 is 256 terminals divided by the 32 jobs. The
        // 1.3 limit is held against the median of manyS / eightOnesS.
        eightOnesS.push_back(8 * std::get<SiteRun>(single).seconds);
        manyS.push_back(std::get<SiteRun>(site).seconds);
        peak256.push_back(std::get<SiteRun>(site).peakMb);
    }
    result.figures.push_back(
        pairedFigure(QStringLiteral("apply to 256 lab terminals, --jobs 32"), QStringLiteral("s"),
                     manyS, QStringLiteral("8 x one terminal's apply"), eightOnesS, 1.3));

    // The 1,024-terminal apply runs only once, after the loop, so its memory figure has a single
    // sample.
    auto thousand = runSite(options.sitePath, work.path(), applyArguments(work.path(), all));
    if (auto* error = std::get_if<QString>(&thousand)) {
        result.error = *error;
        return result;
    }
    // The memory figures carry no limit, so their target and verdict print as "-".
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 256 terminals"),
                                         QStringLiteral("MB"), peak256));
    result.figures.push_back(plainFigure(QStringLiteral("peak memory of apply, 1,024 terminals"),
                                         QStringLiteral("MB"),
                                         {std::get<SiteRun>(thousand).peakMb}));
    result.notes.append(
        QStringLiteral(
            "site: times are whole runs of pairvane-site, its start-up included, on one lab "
            "process with every reply %1 ms late; the applies write all eleven options (--all) "
            "so every round does the same work. Peak memory is VmHWM read from /proc while the "
            "tool runs.")
            .arg(kReplyDelayMs));
    applyLab.stop();

    // The network part starts from a copy of options.network, with this run's rounds, tool and
    // folders put in their place.
    SiteNetworkOptions network = options.network;
    network.rounds = options.rounds;
    network.sitePath = options.sitePath;
    network.workDir = work.path();
    network.stateDir = state->filePath(QStringLiteral("network"));
    // measureSiteOverNetwork appends its own figures and note to result directly.
    if (auto error = measureSiteOverNetwork(network, result)) {
        result.error = *error;
        return result;
    }
    return result;
}

}  // namespace pairvane::bench
