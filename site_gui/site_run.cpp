#include "site_gui/site_run.h"

#include "site/descriptor_limit.h"
#include "site/output_paths.h"
#include "site/site_report.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace pairvane::site_gui {

namespace {

// Where a run's report goes, next to its backup in the runs folder. The refusal, before any
// terminal is dialled, when it could not be written there: a run must not find out only at its
// end, after every terminal was changed, that its record cannot be kept.
struct ReportPlace {
    QString path;
    QString refusal;  // empty when the report can be written at `path`
};

ReportPlace reportPlace(const QString& runsFolder, const QDateTime& startedAt) {
    if (!QDir().mkpath(runsFolder)) {
        return {{},
                QStringLiteral("runs folder %1: it could not be created; nothing was done")
                    .arg(runsFolder)};
    }
    const QString path = QDir(runsFolder).filePath(SiteRun::reportFileName(startedAt));
    if (auto problem = site::unwritableOutput(QStringLiteral("report"), path)) {
        return {path, *problem};
    }
    return {path, {}};
}

void writeRunReport(RunEnd& end, const QString& path) {
    if (auto problem = site::writeReport(path, end.results)) {
        end.reportProblem = *problem;
        return;
    }
    end.reportPath = path;
}

}  // namespace

SiteRun::SiteRun(QObject* parent) : QObject(parent) {
    timer_.setInterval(kBatchInterval);
    connect(&timer_, &QTimer::timeout, this, &SiteRun::drain);
}

SiteRun::~SiteRun() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

int SiteRun::jobsAllowed(int wanted) {
    return std::clamp(wanted, 1, site::terminalsAllowedAtOnce());
}

QString SiteRun::reportFileName(const QDateTime& when) {
    return QStringLiteral("pairvane-report-%1.json")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
}

bool SiteRun::discover(std::vector<Ipv4Address> addresses, const site::RunnerSettings& runner) {
    return start(RunKind::Discover, [this, engine = engine, addresses = std::move(addresses),
                                     runner] {
        RunEnd end;
        end.discovered = engine.discover(
            addresses, runner, stop_, [this](const DiscoveredTerminal& t) { push(TriedEvent{t}); },
            [this](const QString& note) { push(NoteEvent{note}); });
        return end;
    });
}

bool SiteRun::read(std::vector<site::SiteTarget> targets, const site::RunnerSettings& runner) {
    return start(RunKind::Read, [this, engine = engine, targets = std::move(targets), runner] {
        RunEnd end;
        end.results = engine.plan(targets, runner, stop_, engineEvents());
        return end;
    });
}

bool SiteRun::write(RunKind kind, std::vector<site::SiteTarget> targets, const ApplySettings& apply,
                    const site::RunnerSettings& runner, const QString& runsFolder) {
    return start(
        kind, [this, engine = engine, targets = std::move(targets), apply, runner, runsFolder] {
            RunEnd end;
            const ReportPlace report = reportPlace(runsFolder, QDateTime::currentDateTime());
            if (!report.refusal.isEmpty()) {
                end.refusal = report.refusal;
                return end;
            }
            auto run = engine.write(targets, apply, runner, {}, runsFolder, stop_, engineEvents());
            if (auto* refusal = std::get_if<QString>(&run)) {
                end.refusal = *refusal;
                return end;
            }
            auto& written = std::get<site::WriteRun>(run);
            end.results = std::move(written.results);
            end.backupPath = written.backupPath;
            end.notes = written.notes;
            writeRunReport(end, report.path);
            return end;
        });
}

bool SiteRun::restart(std::vector<site::SiteTarget> targets, const ApplySettings& apply,
                      const site::RunnerSettings& runner, const QString& runsFolder) {
    return start(RunKind::Restart, [this, engine = engine, targets = std::move(targets), apply,
                                    runner, runsFolder] {
        RunEnd end;
        const ReportPlace report = reportPlace(runsFolder, QDateTime::currentDateTime());
        if (!report.refusal.isEmpty()) {
            end.refusal = report.refusal;
            return end;
        }
        end.results = engine.restart(targets, apply, runner, stop_, engineEvents());
        writeRunReport(end, report.path);
        return end;
    });
}

void SiteRun::stop() {
    stop_ = true;
}

bool SiteRun::start(RunKind kind, std::function<RunEnd()> body) {
    if (thread_.joinable()) {
        return false;
    }
    kind_ = kind;
    stop_ = false;
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        end_.reset();
    }
    thread_ = std::thread([this, kind, body = std::move(body)] {
        auto end = std::make_unique<RunEnd>(body());
        end->kind = kind;
        end->stopped = stop_.load();
        {
            std::lock_guard lock(mutex_);
            end_ = std::move(end);
        }
        // The end is drawn at once, not at the next batch: a run's last batch would otherwise
        // wait up to a whole batch interval for nothing. The run outlives this thread (its
        // destructor joins it), so the posted call finds it.
        QMetaObject::invokeMethod(this, &SiteRun::drain, Qt::QueuedConnection);
    });
    timer_.start();
    return true;
}

void SiteRun::push(RunEvent event) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
}

site::EngineEvents SiteRun::engineEvents() {
    return site::EngineEvents{[this](std::size_t index, TerminalStage stage) {
                                  push(StageEvent{index, stage});
                              },
                              [this](std::size_t index, const TerminalResult& result) {
                                  push(FinishedEvent{index, result});
                              },
                              [this](const QString& note) { push(NoteEvent{note}); }};
}

void SiteRun::drain() {
    std::vector<RunEvent> batch;
    std::unique_ptr<RunEnd> end;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        end = std::move(end_);
    }
    if (!batch.empty()) {
        emit eventsArrived(batch);
    }
    if (end) {
        // The thread has handed over its end and does nothing after: the join is immediate.
        thread_.join();
        timer_.stop();
        emit ended(*end);
    }
}

}  // namespace pairvane::site_gui
