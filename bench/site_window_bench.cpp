/*
 * Benchmarks the site window's Apply against the pairvane-site tool's apply on one lab behind a
 * delay line. measureSiteWindow raises the descriptor limit, starts the lab, and routes one
 * delay-line address to each lab terminal. It then has the real window open an inventory and read
 * every terminal. Runner then alternates window and tool runs over the rounds; both share one run
 * counter, so every run flips every terminal's role. GuiThreadWatch spins a GUI-thread event loop
 * around each window action, timing the gaps between ticks of a short timer. The times, stalls,
 * GUI CPU time and the delay line's round-trip counts become figures and a note in the ItemResult.
 */
#include "bench/site_window_bench.h"

#include "bench/site_network_bench.h"
#include "bench/site_run.h"
#include "site/site_engine.h"
#include "site_gui/site_table_model.h"
#include "site_gui/site_window.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/delay_line.h"
#include "tests/support/emulator_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <optional>

#ifdef Q_OS_LINUX
#include <time.h>
#endif
#include <variant>

namespace pairvane::bench {
namespace {

using site_gui::FileQuestion;
using site_gui::RunKind;
using site_gui::SiteWindow;
using testing::DelayLine;
using testing::DelayTally;
using testing::EmulatorProcess;

// Passed as the ratio to the paired figure of window time against tool time.
constexpr double kTargetRatio = 1.1;
// Passed to the stall figure as its target, in ms.
constexpr double kTargetStallMs = 100;
// The tick interval; a gap between ticks of much more than 5 ms means the GUI thread was busy or
// waiting.
constexpr int kStallTickMs = 5;
constexpr int kRunLimitMs = 300000;

// The i-th lab terminal (from 0) on 127.79.200.x, and the delay line's end in front of it on
// 127.79.201.x.
QString labHost(int i) {
    return QStringLiteral("127.79.200.%1").arg(i);
}
QString endHost(int i) {
    return QStringLiteral("127.79.201.%1").arg(i);
}

// Every run flips every terminal's role, so each run has the same write to make on every
// terminal (the role's option) without --all, which the window does not have.
Role roleOfRun(int run) {
    // Runs are numbered from 1 by Runner, so run 1 sets Slave, flipping the Master of the
    // inventory the window opened first, and run 2 sets Master again.
    return run % 2 == 0 ? Role::Master : Role::Slave;
}

// Every row gets the delay line's address for terminal i, not the lab's own address, so all
// traffic to the lab passes through the line and is counted. The three empty fields are left as
// the row type's defaults.
QString writeRoleInventory(const QString& dir, const QString& name, int terminals, Role role) {
    std::vector<site::InventoryRow> rows;
    for (int i = 0; i < terminals; ++i) {
        rows.push_back({endHost(i), {}, {}, {}, role});
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(site::inventoryCsv(rows));
    }
    return path;
}

// One window apply: its wall time, its worst tick gap, and, where Linux reports them, the worst
// gap less core waits and the GUI thread's CPU time.
struct WindowSample {
    double seconds = 0;
    double worstStallMs = 0;
    std::optional<double> worstOwnStallMs;  // less the waits for a core
    std::optional<double> guiCpuMs;
};

// The CPU time the calling thread has used so far, where the system tells it.
std::optional<double> threadCpuMs() {
#ifdef Q_OS_LINUX
    // CLOCK_THREAD_CPUTIME_ID counts only this thread. The result is in ms: 2 s and 500000000 ns
    // give 2500.
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) == 0) {
        return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
    }
#endif
    return std::nullopt;
}

// Runs the GUI thread until the window's run of `kind` ends, the worst gap between two ticks of a
// GUI-thread timer meanwhile, or false when it did not end within kRunLimitMs.
// How long the calling thread has waited, runnable, for a core so far (Linux's schedstat), where
// the system tells it.
std::optional<qint64> coreWaitNs() {
#ifdef Q_OS_LINUX
    // The second field of schedstat is the thread's total wait on the run queue in ns. A short
    // read or a non-number gives nullopt.
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(' ');
        bool ok = false;
        const qint64 waited = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
        if (ok) {
            return waited;
        }
    }
#endif
    return std::nullopt;
}

class GuiThreadWatch {
public:
    explicit GuiThreadWatch(SiteWindow& window) : window_(window) {}

    // Returns true only if runEnded arrived with the same kind; a runEnded of another kind is
    // ignored. The 300 s single-shot quits the loop without setting ended.
    bool runUntilEnded(RunKind kind, const std::function<void()>& press) {
        QEventLoop loop;
        bool ended = false;
        // Connected before press() runs, so a runEnded emitted while press() is still running is
        // caught. In that case the loop is never entered.
        const auto connection =
            QObject::connect(&window_, &SiteWindow::runEnded, &loop, [&](RunKind endedKind) {
                if (endedKind == kind) {
                    ended = true;
                    loop.quit();
                }
            });
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kStallTickMs);
        QElapsedTimer clock;
        // last starts at 0 and the clock starts after the timer, so the first gap is measured from
        // the clock's start.
        qint64 last = 0;
        std::optional<qint64> lastWait = coreWaitNs();
        // Reset on each call, so a watch reused for a second run reports only that run.
        worstMs_ = 0;
        worstOwnMs_.reset();
        // A gap, and the same gap less what the thread spent waiting for a core meanwhile.
        const auto gapEnds = [&] {
            const qint64 now = clock.nsecsElapsed();
            worstMs_ = std::max(worstMs_, static_cast<double>(now - last) / 1e6);
            const std::optional<qint64> wait = coreWaitNs();
            if (wait && lastWait) {
                // The gap less the growth in core wait over the same span: a 12 ms gap with 4 ms
                // of waiting for a core counts as 8 ms.
                const double own = static_cast<double>(now - last - (*wait - *lastWait)) / 1e6;
                worstOwnMs_ = std::max(worstOwnMs_.value_or(0), own);
            }
            last = now;
            lastWait = wait;
        };
        QObject::connect(&tick, &QTimer::timeout, gapEnds);
        // The loop is the context object, so this quit cannot fire once the loop has been
        // destroyed.
        QTimer::singleShot(kRunLimitMs, &loop, &QEventLoop::quit);
        tick.start();
        clock.start();
        // The press itself is GUI-thread work: it counts towards the first gap.
        press();
        if (!ended) {
            loop.exec();
        }
        // The gap up to the end counts too.
        gapEnds();
        // Only the runEnded connection needs this; the tick timer and its connection go with this
        // scope.
        QObject::disconnect(connection);
        return ended;
    }

    double worstMs() const { return worstMs_; }
    std::optional<double> worstOwnMs() const { return worstOwnMs_; }

private:
    SiteWindow& window_;
    double worstMs_ = 0;
    std::optional<double> worstOwnMs_;
};

class Runner {
public:
    Runner(const SiteWindowBenchOptions& options, DelayLine& line, SiteWindow& window)
        : options_(options), line_(line), window_(window) {}

    // Each call takes a new run number from runs_, which window() shares. Files get per-run names,
    // so no report or backup is overwritten.
    std::variant<std::pair<double, DelayTally>, QString> tool() {
        const int run = ++runs_;
        const QDir work(options_.workDir);
        const QString inventory =
            writeRoleInventory(options_.workDir, QStringLiteral("window-bench-%1.csv").arg(run),
                               options_.terminals, roleOfRun(run));
        const QString report = work.filePath(QStringLiteral("window-bench-tool-%1.json").arg(run));
        // The tally is cleared just before the child starts, so it covers only this run.
        line_.resetTally();
        auto ran = runSite(options_.sitePath, options_.workDir,
                           {QStringLiteral("apply"), inventory, QStringLiteral("--backup"),
                            work.filePath(QStringLiteral("window-bench-backup-%1.json").arg(run)),
                            QStringLiteral("--report"), report});
        if (auto* error = std::get_if<QString>(&ran)) {
            return *error;
        }
        if (auto wrong = notAllDone(report, options_.terminals)) {
            return *wrong;
        }
        // settledTally waits for the line's connections to close before counting, so late round
        // trips are included.
        return std::pair{std::get<SiteRun>(ran).seconds, settledTally(line_)};
    }

    // The installer's way: the role of every row at once, every row checked, Apply pressed.
    std::variant<std::pair<WindowSample, DelayTally>, QString> window() {
        const int run = ++runs_;
        // Every row of the model is selected, so the role change and the check apply to all
        // terminals at once.
        site_gui::SiteTableModel& model = window_.model();
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.append(row);
        }
        model.setRole(rows, roleOfRun(run));
        model.setChecked(rows, true);
        // The role and check changes above come before the tally is cleared and the clock starts,
        // so only the Apply itself is counted.
        line_.resetTally();
        GuiThreadWatch watch(window_);
        const auto cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        if (!watch.runUntilEnded(RunKind::Apply, [this] { window_.applyClicked(); })) {
            return QStringLiteral("the window's apply did not end within %1 s")
                .arg(kRunLimitMs / 1000);
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const auto cpuAfter = threadCpuMs();
        std::optional<double> guiCpuMs;
        if (cpuBefore && cpuAfter) {
            guiCpuMs = *cpuAfter - *cpuBefore;
        }
        // The window writes its own report; the same check as for the tool applies, and the
        // window's status text is added to explain a failure.
        if (auto wrong = notAllDone(window_.lastReportPath(), options_.terminals)) {
            return QStringLiteral("the window's apply: %1; %2").arg(*wrong, window_.statusText());
        }
        return std::pair{WindowSample{seconds, watch.worstMs(), watch.worstOwnMs(), guiCpuMs},
                         settledTally(line_)};
    }

private:
    const SiteWindowBenchOptions& options_;
    DelayLine& line_;
    SiteWindow& window_;
    int runs_ = 0;
};

double perTerminal(const DelayTally& tally, int terminals) {
    return static_cast<double>(tally.roundTrips) / terminals;
}

}  // namespace

std::optional<QString> measureSiteWindow(const SiteWindowBenchOptions& options,
                                         ItemResult& result) {
    // Zero rounds measures nothing and adds no figures, without an error.
    if (options.rounds < 1) {
        return std::nullopt;
    }
    if (options.terminals < 2 || options.terminals > 256) {
        return QStringLiteral("the site window's bench takes 2 to 256 terminals");
    }
    // This comes before the lab, the line and the window, so every one of them starts under the
    // raised limit.
    if (auto error = raiseDescriptorLimit(options.terminals)) {
        return error;
    }
    EmulatorProcess lab;
    if (!lab.startLab(labHost(0) + u'-' + labHost(options.terminals - 1), {}, options.stateDir)) {
        return lab.errorText();
    }
    std::vector<DelayLine::Route> routes;
    for (int i = 0; i < options.terminals; ++i) {
        // Each delay-line end i forwards on the terminal port to lab terminal i, so round trips
        // are counted per connection from outside both programs.
        routes.push_back({QHostAddress(endHost(i)), protocol::kTerminalPort,
                          QHostAddress(labHost(i)), protocol::kTerminalPort});
    }
    DelayLine line{std::chrono::milliseconds(options.roundTripMs)};
    if (QString error = line.listen(routes); !error.isEmpty()) {
        return error;
    }

    // The window as the installer has it: the site's inventory opened and its profiles read.
    SiteWindow window(QDir(options.workDir).filePath(QStringLiteral("window-runs")));
    const QString opened = writeRoleInventory(options.workDir, QStringLiteral("window-bench.csv"),
                                              options.terminals, Role::Master);
    // The dialogs are replaced: only the question about opening an inventory gets a path, and
    // every confirmation is accepted at once. The plan question therefore adds no waiting to the
    // window's time.
    window.chooseFile = [opened](FileQuestion question) {
        return question == FileQuestion::OpenInventory ? opened : QString();
    };
    window.confirm = [](const QString&) { return true; };
    window.show();
    GuiThreadWatch opening(window);
    // The opening read must end and give one row per terminal before any timed run starts.
    if (!opening.runUntilEnded(RunKind::Read, [&window] { window.openInventoryClicked(); })) {
        return QStringLiteral("the window did not read the lab's profiles within %1 s")
            .arg(kRunLimitMs / 1000);
    }
    if (window.model().rowCount() != options.terminals) {
        return QStringLiteral("the window opened %1 rows of %2")
            .arg(window.model().rowCount())
            .arg(options.terminals);
    }

    Runner runner(options, line, window);
    std::vector<double> windowS;
    std::vector<double> toolS;
    std::vector<double> stallsMs;
    std::vector<double> guiCpuMs;
    std::vector<double> ownStallsMs;
    std::vector<double> windowTrips;
    std::vector<double> toolTrips;
    for (int round = 0; round < options.rounds; ++round) {
        // The order alternates so that neither always runs right after the other.
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs the window and then the tool; round 1 runs the tool and then the
            // window; and so on.
            if ((turn + round) % 2 == 0) {
                auto run = runner.window();
                if (auto* error = std::get_if<QString>(&run)) {
                    return *error;
                }
                // The own-stall and CPU samples are kept only where the system reported them.
                // Those vectors can therefore be shorter than windowS, or empty.
                const auto& [sample, tally] = std::get<std::pair<WindowSample, DelayTally>>(run);
                windowS.push_back(sample.seconds);
                stallsMs.push_back(sample.worstStallMs);
                if (sample.worstOwnStallMs) {
                    ownStallsMs.push_back(*sample.worstOwnStallMs);
                }
                if (sample.guiCpuMs) {
                    guiCpuMs.push_back(*sample.guiCpuMs);
                }
                windowTrips.push_back(perTerminal(tally, options.terminals));
            } else {
                auto run = runner.tool();
                if (auto* error = std::get_if<QString>(&run)) {
                    return *error;
                }
                const auto& [seconds, tally] = std::get<std::pair<double, DelayTally>>(run);
                toolS.push_back(seconds);
                toolTrips.push_back(perTerminal(tally, options.terminals));
            }
        }
    }
    const QString what = QStringLiteral("%1 lab terminals, %2 ms round trip")
                             .arg(options.terminals)
                             .arg(options.roundTripMs);
    // Window and tool times go into one paired figure; both vectors have one entry per round.
    result.figures.push_back(pairedFigure(
        QStringLiteral("the site window's apply to %1").arg(what), QStringLiteral("s"), windowS,
        QStringLiteral("pairvane-site apply, same lab and rounds"), toolS, kTargetRatio));
    // The true after the target is passed as this figure's last argument.
    result.figures.push_back(plainFigure(
        QStringLiteral("worst GUI-thread stall during the window's apply, %1").arg(what),
        QStringLiteral("ms"), stallsMs, kTargetStallMs, true));
    // Added only when schedstat or the thread CPU clock was available in every reading that
    // counted.
    if (!ownStallsMs.empty()) {
        result.figures.push_back(plainFigure(
            QStringLiteral("the same, less the GUI thread's waits for a core, %1").arg(what),
            QStringLiteral("ms"), ownStallsMs));
    }
    if (!guiCpuMs.empty()) {
        result.figures.push_back(plainFigure(
            QStringLiteral("GUI-thread CPU time during the window's apply, %1").arg(what),
            QStringLiteral("ms"), guiCpuMs));
    }
    result.figures.push_back(
        plainFigure(QStringLiteral("round trips per terminal, the window's apply, %1").arg(what),
                    QStringLiteral("round trips"), windowTrips));
    result.figures.push_back(
        plainFigure(QStringLiteral("round trips per terminal, pairvane-site apply, %1").arg(what),
                    QStringLiteral("round trips"), toolTrips));
    result.notes.append(
        QStringLiteral(
            "site window: the real window runs offscreen in the bench process on the site engine; "
            "pairvane-site runs as a child process, its start-up included in its time. Both apply "
            "to the same lab behind the same delay line, in the same rounds, the order "
            "alternating. "
            "Every run flips every terminal's role (the window sets it on all rows at once, the "
            "tool "
            "reads it from its inventory), so each run writes one option to every terminal and "
            "makes its backup and report. The window's time runs from the press of Apply (the plan "
            "question answered at once) to the end of its run, its report written. The stall is "
            "the "
            "largest gap between two ticks of a %1 ms GUI-thread timer from the press to the end.")
            .arg(kStallTickMs));
    return std::nullopt;
}

// The QTemporaryDir and the state folder live until this function returns, so the measurement
// finishes before their folders are removed. The lab's state goes in a "window" subfolder of the
// state folder.
ItemResult runSiteWindowBench(SiteWindowBenchOptions options) {
    ItemResult result;
    QTemporaryDir work;
    const auto state = stateFolder();
    options.workDir = work.path();
    options.stateDir = state->filePath(QStringLiteral("window"));
    if (auto error = measureSiteWindow(options, result)) {
        result.error = *error;
    }
    return result;
}

}  // namespace pairvane::bench
