#pragma once

// One run of the site's engine (discover, read, apply, restore, restart) on a thread of its own,
// so the window never waits on a terminal. The engine's events arrive on its worker threads; they
// are queued here and handed to the GUI thread in batches by a timer (about every 50 ms), so a
// site of hundreds of terminals costs the GUI thread one redraw a batch, not one per event.
//
// A write run (apply, restore, restart) writes its report into the runs folder on the run's own
// thread, right after its last terminal, so the report is on the disk whether or not the window is
// still there to show it. Destroying the run stops it as Stop does and waits for that.

#include "configuration/site_steps.h"
#include "configuration/terminal_result.h"
#include "site/site_engine.h"
#include "site/site_runner.h"
#include "terminal_sdk/ipv4_address.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace pairvane::site_gui {

enum class RunKind { Discover, Read, Apply, Restore, Restart };

// What the engine said about one terminal while the run went on. `index` is the terminal's place
// in the list the run was given.
struct StageEvent {
    std::size_t index = 0;
    TerminalStage stage = TerminalStage::Queued;
};
struct FinishedEvent {
    std::size_t index = 0;
    TerminalResult result;
};
struct TriedEvent {  // discover: one address tried
    DiscoveredTerminal terminal;
};
struct NoteEvent {  // about the run as a whole, e.g. fewer threads started than asked for
    QString note;
};
using RunEvent = std::variant<StageEvent, FinishedEvent, TriedEvent, NoteEvent>;

struct RunEnd {
    RunKind kind = RunKind::Read;
    std::vector<TerminalResult> results;         // read and write runs, in the given order
    std::vector<DiscoveredTerminal> discovered;  // discover: every address tried, in order
    QString refusal;     // a write run that did not start (its backup could not be made), and why
    QString backupPath;  // apply and restore
    QStringList notes;   // what the engine wants the installer to know
    QString reportPath;  // the report written in the runs folder; empty when none was
    QString reportProblem;  // why the report could not be written
    bool stopped = false;   // Stop was pressed during the run
};

// The engine's runs as the window calls them; a seam, so the window's own tests can stand in for
// the network where a real terminal cannot show what they check.
struct SiteEngine {
    std::function<std::vector<DiscoveredTerminal>(
        const std::vector<Ipv4Address>&, const site::RunnerSettings&, const std::atomic<bool>&,
        const std::function<void(const DiscoveredTerminal&)>& tried,
        const std::function<void(const QString&)>& note)>
        discover = site::discoverAddresses;
    std::function<std::vector<TerminalResult>(const std::vector<site::SiteTarget>&,
                                              const site::RunnerSettings&, const std::atomic<bool>&,
                                              const site::EngineEvents&)>
        plan = site::planTargets;
    std::function<std::variant<site::WriteRun, QString>(
        const std::vector<site::SiteTarget>&, const ApplySettings&, const site::RunnerSettings&,
        const QString&, const QString&, const std::atomic<bool>&, const site::EngineEvents&)>
        write = site::writeTargets;
    std::function<std::vector<TerminalResult>(const std::vector<site::SiteTarget>&,
                                              const ApplySettings&, const site::RunnerSettings&,
                                              const std::atomic<bool>&, const site::EngineEvents&)>
        restart = site::restartTargets;
};

class SiteRun : public QObject {
    Q_OBJECT

public:
    // Set before a run starts; the site's engine unless a test stands in for it.
    SiteEngine engine;

    explicit SiteRun(QObject* parent = nullptr);
    // Stops a run under way as stop() does and waits for it, its report included.
    ~SiteRun() override;

    bool running() const { return thread_.joinable(); }
    bool stopRequested() const { return stop_.load(); }
    RunKind kind() const { return kind_; }

    // Each starts a run and returns true, or returns false when one is under way already.
    bool discover(std::vector<Ipv4Address> addresses, const site::RunnerSettings& runner);
    bool read(std::vector<site::SiteTarget> targets, const site::RunnerSettings& runner);
    // Apply or Restore: the backup first, in `runsFolder`, then the writes and the report.
    bool write(RunKind kind, std::vector<site::SiteTarget> targets, const ApplySettings& apply,
               const site::RunnerSettings& runner, const QString& runsFolder);
    bool restart(std::vector<site::SiteTarget> targets, const ApplySettings& apply,
                 const site::RunnerSettings& runner, const QString& runsFolder);

    // No new terminal starts; those under way finish their step and enable themselves again.
    void stop();

    // How often the queued events are drawn.
    static constexpr std::chrono::milliseconds kBatchInterval{50};

    // The terminals this process may have in flight at once: `wanted`, less if the descriptor
    // limit (raised as far as it goes, once) allows fewer.
    static int jobsAllowed(int wanted);

    // The report's name for a run started at `when`.
    static QString reportFileName(const QDateTime& when);

signals:
    // On the GUI thread, in the order the engine reported them; never empty.
    void eventsArrived(const std::vector<pairvane::site_gui::RunEvent>& batch);
    // On the GUI thread, once, after the run's last batch; running() is false by then.
    void ended(const pairvane::site_gui::RunEnd& end);

private:
    bool start(RunKind kind, std::function<RunEnd()> body);
    void push(RunEvent event);
    site::EngineEvents engineEvents();
    void drain();

    RunKind kind_ = RunKind::Read;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    QTimer timer_;

    std::mutex mutex_;  // guards the three below
    std::vector<RunEvent> queue_;
    std::unique_ptr<RunEnd> end_;
};

}  // namespace pairvane::site_gui
