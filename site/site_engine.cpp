#include "site/site_engine.h"

#include "site/backup_file.h"
#include "site/csv.h"
#include "site/inventory.h"
#include "site/network_steps.h"
#include "site/site_report.h"

#include <QFile>

#include <memory>
#include <mutex>
#include <set>

namespace pairvane::site {

namespace {

// A terminal's result with its place among the targets, so the runner's progress callback can
// say which terminal finished.
struct Row {
    std::size_t index = 0;
    TerminalResult result;
};

// The events of one run. A thread a stop at once left behind may still reach a stage after the
// run has returned, when whatever the events refer to may be gone: once closed, nothing more is
// passed on. Shared with the threads, so it outlives the run as long as they need it.
class EventGate {
public:
    explicit EventGate(const EngineEvents& events) : events_(events) {}

    void stage(std::size_t index, TerminalStage reached) {
        const std::lock_guard lock(mutex_);
        if (!closed_ && events_.stage) {
            events_.stage(index, reached);
        }
    }

    // At most once per index.
    void finished(std::size_t index, const TerminalResult& result) {
        const std::lock_guard lock(mutex_);
        if (closed_ || !told_.insert(index).second) {
            return;
        }
        if (events_.finished) {
            events_.finished(index, result);
        }
    }

    void note(const QString& text) {
        const std::lock_guard lock(mutex_);
        if (!closed_ && events_.note) {
            events_.note(text);
        }
    }

    // The finished events the runner did not give (terminals not started, cut short, or with no
    // thread to run them), then no more events.
    void close(const std::vector<TerminalResult>& results) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            finished(i, results[i]);
        }
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }

private:
    // Held while an event is passed on, so the events of the terminals reach the caller one at a
    // time, and close() waits for one under way.
    std::mutex mutex_;
    EngineEvents events_;
    std::set<std::size_t> told_;
    bool closed_ = false;
};

QString resultStoppedBeforeStart() {
    return QStringLiteral("not started: the run was stopped");
}

// A terminal under way when the run was stopped at once: what it acknowledged stays in the row.
// A read-back that had already matched stands; anything else is "stopped".
TerminalResult cutShortResult(const QString& address, std::optional<TerminalResult> partial) {
    if (!partial) {
        return TerminalResult{address,
                              {},
                              TerminalStatus::Stopped,
                              {},
                              QStringLiteral("stopped at once while under way: what it "
                                             "acknowledged is unknown; it enables itself again "
                                             "when its link ends")};
    }
    if (isSuccess(partial->outcome) || partial->outcome == TerminalStatus::Pending ||
        partial->outcome == TerminalStatus::Stopped) {
        return std::move(*partial);
    }
    partial->outcome = TerminalStatus::Stopped;
    partial->reason = QStringLiteral("stopped at once: ") + partial->reason;
    return std::move(*partial);
}

// The one runner of plan, apply, restore and restart: `work` makes one attempt at a target,
// telling its stages through the StageReport it is given.
//
// A stop at once may leave a thread behind, still in `work`, after the run has returned (and the
// caller has gone on to print and write its report before the program ends): so the job holds
// everything a thread touches, the targets and `work` with what it captures, for as long as the
// last thread needs them. Only the caller's stop flags are referred to.
using Work = std::function<TerminalResult(std::size_t index, const SiteTarget& target,
                                          const StageReport& stage)>;

std::vector<TerminalResult> runOnTargets(const std::vector<SiteTarget>& targets,
                                         const RunnerSettings& runner,
                                         const std::atomic<bool>& stop, const EngineEvents& events,
                                         Work work) {
    const auto gate = std::make_shared<EventGate>(events);
    const auto held = std::make_shared<const std::vector<SiteTarget>>(targets);
    const auto rowOf = [held](std::size_t i, TerminalStatus outcome, const QString& reason) {
        return Row{i, TerminalResult{(*held)[i].address, {}, outcome, {}, reason}};
    };
    RunnerJob<Row> job{
        [work = std::move(work), held, gate](std::size_t i) {
            return Row{i, work(i, (*held)[i],
                               [gate, i](TerminalStage reached) { gate->stage(i, reached); })};
        },
        [](const Row& row) {
            // A terminal that said no, or whose read-back differs, will say the same again.
            const TerminalStatus outcome = row.result.outcome;
            return outcome == TerminalStatus::Unreachable || outcome == TerminalStatus::Busy ||
                   outcome == TerminalStatus::LinkError || outcome == TerminalStatus::ToolError;
        },
        [rowOf](std::size_t i) {
            return rowOf(i, TerminalStatus::Stopped, resultStoppedBeforeStart());
        },
        [gate](const Row& row) { gate->finished(row.index, row.result); },
        [held](std::size_t i, std::optional<Row> partial) {
            return Row{i, cutShortResult(
                              (*held)[i].address,
                              partial ? std::optional(std::move(partial->result)) : std::nullopt)};
        },
        [rowOf](std::size_t i, const std::string& why) {
            return rowOf(i, TerminalStatus::ToolError, QString::fromStdString(why));
        }};
    RunnerSettings settings = runner;
    settings.shortfall = [gate](const std::string& text) {
        gate->note(QString::fromStdString(text));
    };
    auto rows = runAll(targets.size(), settings, job, stop);
    std::vector<TerminalResult> results;
    results.reserve(rows.size());
    for (Row& row : rows) {
        results.push_back(std::move(row.result));
    }
    gate->close(results);
    return results;
}

// What the terminals of a write run share: held by the run's job (see runOnTargets).
struct WriteState {
    BackupFile backup;
    // What each terminal's attempts did so far: a retry adds to it, so the row keeps what an
    // earlier attempt wrote. One slot per terminal, and one thread runs a terminal's attempts.
    std::vector<ApplyAttempts> attempts;
    ApplySettings settings;
};

}  // namespace

std::variant<LoadedTargets, QStringList> loadInventoryTargets(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringList{QStringLiteral("inventory %1: %2").arg(path, file.errorString())};
    }
    auto parsed = parseInventory(QString::fromUtf8(file.readAll()));
    if (auto* errors = std::get_if<InventoryErrors>(&parsed)) {
        QStringList messages;
        for (const QString& message : errors->messages) {
            messages.append(QStringLiteral("inventory %1: %2").arg(path, message));
        }
        messages.append(QStringLiteral("nothing was done: the inventory must be corrected first"));
        return messages;
    }
    LoadedTargets loaded;
    for (const InventoryEntry& entry : std::get<std::vector<InventoryEntry>>(parsed)) {
        loaded.targets.push_back(
            {entry.address.toString(), roleProfile(entry.role), entry.serialNumber, {}});
    }
    return loaded;
}

std::variant<LoadedTargets, QStringList> loadBackupTargets(
    const QString& path, const QStringList& addressesWithoutSerial) {
    auto read = readBackup(path);
    if (auto* error = std::get_if<QString>(&read)) {
        return QStringList{*error + QStringLiteral("; nothing was done")};
    }
    BackupContents& backup = std::get<BackupContents>(read);
    LoadedTargets loaded;
    if (backup.cut) {
        loaded.notes.append(
            QStringLiteral("backup file %1 was cut short (its run did not finish): %2 complete %3 "
                           "read")
                .arg(path)
                .arg(backup.entries.size())
                .arg(backup.entries.size() == 1 ? QStringLiteral("entry")
                                                : QStringLiteral("entries")));
    }
    if (backup.entries.empty()) {
        return loaded.notes
               << QStringLiteral("backup file %1 holds no terminal; nothing was done").arg(path);
    }
    std::set<QString> seen;
    std::set<QString> named(addressesWithoutSerial.begin(), addressesWithoutSerial.end());
    for (BackupEntry& entry : backup.entries) {
        // A backup made by several runs may name a terminal twice; its first values are the
        // oldest, and one link per terminal allows only one entry anyway.
        if (!seen.insert(entry.address).second) {
            continue;
        }
        // Without a serial number nothing tells that the terminal now at the address is the
        // one backed up: only the operator can say so, address by address.
        if (entry.serialNumber.isEmpty() && named.erase(entry.address) == 0 &&
            entry.refusal.isEmpty()) {
            entry.refusal =
                QStringLiteral(
                    "its backup entry has no serial number, so the terminal now at this address "
                    "cannot be checked; name it with --address-without-serial %1 to write it "
                    "anyway")
                    .arg(entry.address);
        }
        loaded.targets.push_back(
            {entry.address, std::move(entry.options), entry.serialNumber, entry.refusal});
    }
    if (!named.empty()) {
        return loaded.notes << QStringLiteral(
                                   "--address-without-serial %1: backup file %2 holds no entry "
                                   "without a serial number there; nothing was done")
                                   .arg(*named.begin(), path);
    }
    // A refused entry is named with its reason in the results, as any terminal that failed.
    return loaded;
}

std::optional<QString> keepOnlyFailed(std::vector<SiteTarget>& targets, const QString& reportPath,
                                      const QString& inputPath) {
    auto failed = failedAddresses(reportPath);
    if (auto* error = std::get_if<QString>(&failed)) {
        return *error;
    }
    const auto& addresses = std::get<std::set<QString>>(failed);
    std::erase_if(targets, [&](const SiteTarget& t) { return !addresses.contains(t.address); });
    if (targets.empty()) {
        return QStringLiteral(
                   "--only-failed %1: no terminal of %2 failed in that report; nothing to rerun")
            .arg(reportPath, inputPath);
    }
    return std::nullopt;
}

std::vector<TerminalResult> planTargets(const std::vector<SiteTarget>& targets,
                                        const RunnerSettings& runner, const std::atomic<bool>& stop,
                                        const EngineEvents& events) {
    return runOnTargets(targets, runner, stop, events,
                        [](std::size_t, const SiteTarget& t, const StageReport& stage) {
                            return planTerminal(t.address, t.desired, t.serialNumber, stage);
                        });
}

std::variant<WriteRun, QString> writeTargets(const std::vector<SiteTarget>& targets,
                                             const ApplySettings& settings,
                                             const RunnerSettings& runner,
                                             const QString& backupPath, const QString& backupFolder,
                                             const std::atomic<bool>& stop,
                                             const EngineEvents& events) {
    const auto state = std::make_shared<WriteState>();
    // Created before any terminal is dialled, and never over an existing file.
    const auto problem = backupPath.isEmpty() ? state->backup.createDefault(backupFolder)
                                              : state->backup.create(backupPath);
    if (problem) {
        return *problem + QStringLiteral("; nothing was done");
    }
    state->attempts.resize(targets.size());
    state->settings = settings;
    WriteRun run;
    run.results = runOnTargets(
        targets, runner, stop, events,
        [state, &stop](std::size_t i, const SiteTarget& t, const StageReport& stage) {
            if (!t.refusal.isEmpty()) {
                return TerminalResult{
                    t.address, t.serialNumber, TerminalStatus::NotRestored, {}, t.refusal};
            }
            return applyTerminal(t.address, t.desired, t.serialNumber, state->settings,
                                 state->backup, stop, state->attempts[i], stage);
        });
    if (const auto unfinished = state->backup.finish()) {
        run.notes.append(*unfinished +
                         QStringLiteral(" (its entries are whole; restore reads them)"));
    }
    run.backupPath = state->backup.path();
    return run;
}

std::vector<TerminalResult> restartTargets(const std::vector<SiteTarget>& targets,
                                           const ApplySettings& settings,
                                           const RunnerSettings& runner,
                                           const std::atomic<bool>& stop,
                                           const EngineEvents& events) {
    return runOnTargets(
        targets, runner, stop, events,
        [settings, &stop](std::size_t, const SiteTarget& t, const StageReport& stage) {
            return restartOnlyTerminal(t.address, t.serialNumber, settings, stop, stage);
        });
}

std::vector<DiscoveredTerminal> discoverAddresses(
    const std::vector<Ipv4Address>& addresses, const RunnerSettings& runner,
    const std::atomic<bool>& stop, const std::function<void(const DiscoveredTerminal&)>& tried,
    const std::function<void(const QString& note)>& note) {
    using Answer = DiscoveredTerminal::Answer;
    RunnerJob<DiscoveredTerminal> job{
        [&](std::size_t i) { return discoverTerminal(addresses[i].toString()); },
        [](const DiscoveredTerminal&) { return false; },
        [&](std::size_t i) {
            return DiscoveredTerminal{addresses[i].toString(),
                                      Answer::Nothing,
                                      {},
                                      {},
                                      {},
                                      QStringLiteral("not tried: the sweep was stopped")};
        },
        [&tried](const DiscoveredTerminal& found) {
            if (tried) {
                tried(found);
            }
        },
        {},
        [&](std::size_t i, const std::string& why) {
            return DiscoveredTerminal{addresses[i].toString(),    Answer::ToolError, {}, {}, {},
                                      QString::fromStdString(why)};
        }};
    RunnerSettings settings = runner;
    settings.shortfall = [&note](const std::string& text) {
        if (note) {
            note(QString::fromStdString(text));
        }
    };
    return runAll(addresses.size(), settings, job, stop);
}

std::vector<InventoryRow> inventoryRows(const std::vector<DiscoveredTerminal>& found) {
    std::vector<InventoryRow> rows;
    for (const DiscoveredTerminal& d : found) {
        if (d.answer == DiscoveredTerminal::Answer::Terminal) {
            rows.push_back({d.address, d.serialNumber, d.productName, d.firmwareVersion, {}});
        }
    }
    return rows;
}

QByteArray inventoryCsv(const std::vector<InventoryRow>& rows) {
    // Plain LF line ends, so that a line tool that appends to each line appends to the last
    // field, not after a CR.
    constexpr QStringView lf = u"\n";
    QString csv = csvLine(
        {QStringLiteral("address"), QStringLiteral("serial_number"), QStringLiteral("product"),
         QStringLiteral("firmware_version"), QStringLiteral("role")},
        lf);
    for (const InventoryRow& row : rows) {
        csv += csvLine(
            {row.address, neutralisedCell(row.serialNumber), neutralisedCell(row.productName),
             neutralisedCell(row.firmwareVersion), row.role ? roleName(*row.role) : QString()},
            lf);
    }
    return csv.toUtf8();
}

}  // namespace pairvane::site
