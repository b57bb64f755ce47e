#pragma once

// A stand-in for the site's engine in the window's own tests: it answers from tables the test
// fills in, records what each run was given, and can hold a write run until it is stopped, so a
// test sees the window's wiring (what it hands the engine, what it draws, when it asks) without a
// network. It reports through EngineEvents as the engine does: stages, then one `finished` per
// terminal, from a thread that is not the GUI thread.

#include "site_gui/site_run.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pairvane::site_gui::testing {

class FakeEngine {
public:
    // Discover: the addresses where a terminal answers; every other address answers nothing.
    std::set<QString> terminalsAt;
    // Read: the terminals whose ~ACWiegand differs from the profile ("2" is read there).
    std::set<QString> differs;
    // Apply, restore and restart: the outcome per address; done when not listed.
    std::map<QString, TerminalStatus> outcomes;
    // A write run finishes its first terminal, takes the second and waits (up to 10 s) for the
    // stop there; the second then finishes, as a terminal under way does, and the rest are not
    // started.
    std::atomic<bool> holdUntilStop{false};
    // A read waits (up to 10 s) for the stop after its first terminal.
    std::atomic<bool> holdReads{false};
    // A write run that does not start, and why (as when its backup cannot be made).
    QString refuseWrite;

    // What each run was given, in the order the runs came.
    std::vector<std::vector<Ipv4Address>> discoverCalls() const { return locked(discoverCalls_); }
    std::vector<std::vector<site::SiteTarget>> planCalls() const { return locked(planCalls_); }
    std::vector<std::vector<site::SiteTarget>> writeCalls() const { return locked(writeCalls_); }
    std::vector<std::vector<site::SiteTarget>> restartCalls() const {
        return locked(restartCalls_);
    }
    bool writeSawStop() const { return writeSawStop_.load(); }
    // The held run waits for the stop.
    bool holding() const { return holding_.load(); }

    SiteEngine engine() {
        SiteEngine engine;
        engine.discover = [this](const std::vector<Ipv4Address>& addresses,
                                 const site::RunnerSettings&, const std::atomic<bool>&,
                                 const std::function<void(const DiscoveredTerminal&)>& tried,
                                 const std::function<void(const QString&)>&) {
            record(discoverCalls_, addresses);
            std::vector<DiscoveredTerminal> found;
            for (const Ipv4Address& address : addresses) {
                DiscoveredTerminal terminal;
                terminal.address = address.toString();
                if (terminalsAt.contains(terminal.address)) {
                    terminal.answer = DiscoveredTerminal::Answer::Terminal;
                    terminal.serialNumber = QStringLiteral("SN-") + terminal.address;
                    terminal.productName = QStringLiteral("Lab terminal");
                    terminal.firmwareVersion = QStringLiteral("1.0");
                } else {
                    terminal.reason = QStringLiteral("no answer");
                }
                tried(terminal);
                found.push_back(terminal);
            }
            return found;
        };
        engine.plan = [this](const std::vector<site::SiteTarget>& targets,
                             const site::RunnerSettings&, const std::atomic<bool>& stop,
                             const site::EngineEvents& events) {
            record(planCalls_, targets);
            std::vector<TerminalResult> results;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                events.stage(i, TerminalStage::Reading);
                TerminalResult result{targets[i].address,
                                      QStringLiteral("SN-") + targets[i].address,
                                      TerminalStatus::Unchanged,
                                      {},
                                      {}};
                if (differs.contains(targets[i].address)) {
                    result.outcome = TerminalStatus::Pending;
                    result.changes.push_back(
                        {kRoleOption, QStringLiteral("2"), valueOf(targets[i], kRoleOption)});
                }
                events.finished(i, result);
                results.push_back(result);
                if (i == 0 && holdReads.load()) {
                    holdUntil(stop);
                }
            }
            return results;
        };
        engine.write =
            [this](const std::vector<site::SiteTarget>& targets, const ApplySettings&,
                   const site::RunnerSettings&, const QString&, const QString& backupFolder,
                   const std::atomic<bool>& stop,
                   const site::EngineEvents& events) -> std::variant<site::WriteRun, QString> {
            record(writeCalls_, targets);
            if (!refuseWrite.isEmpty()) {
                return refuseWrite;
            }
            site::WriteRun run;
            run.backupPath = backupFolder + QStringLiteral("/fake-backup.json");
            run.results = act(targets, stop, events, TerminalStage::Writing);
            return run;
        };
        engine.restart = [this](const std::vector<site::SiteTarget>& targets, const ApplySettings&,
                                const site::RunnerSettings&, const std::atomic<bool>& stop,
                                const site::EngineEvents& events) {
            record(restartCalls_, targets);
            return act(targets, stop, events, TerminalStage::Restarting);
        };
        return engine;
    }

    static QString valueOf(const site::SiteTarget& target, const QString& option) {
        for (const OptionWrite& write : target.desired) {
            if (write.name == option) {
                return write.value;
            }
        }
        return {};
    }

private:
    std::vector<TerminalResult> act(const std::vector<site::SiteTarget>& targets,
                                    const std::atomic<bool>& stop, const site::EngineEvents& events,
                                    TerminalStage stage) {
        std::vector<TerminalResult> results;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const QString& address = targets[i].address;
            TerminalResult result{
                address, QStringLiteral("SN-") + address, TerminalStatus::Done, {}, {}};
            if (stop.load()) {
                result.outcome = TerminalStatus::Stopped;
                result.reason = QStringLiteral("not started: the run was stopped");
            } else {
                events.stage(i, stage);
                if (i == 1 && holdUntilStop.load()) {
                    writeSawStop_ = holdUntil(stop);
                }
                if (const auto outcome = outcomes.find(address); outcome != outcomes.end()) {
                    result.outcome = outcome->second;
                    result.reason = QStringLiteral("the fake terminal says no");
                }
            }
            events.finished(i, result);
            results.push_back(result);
        }
        return results;
    }

    // True when the stop came.
    bool holdUntil(const std::atomic<bool>& stop) {
        holding_ = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return stop.load();
    }

    template <typename T>
    void record(std::vector<T>& calls, const T& call) {
        std::lock_guard lock(mutex_);
        calls.push_back(call);
    }
    template <typename T>
    T locked(const T& value) const {
        std::lock_guard lock(mutex_);
        return value;
    }

    mutable std::mutex mutex_;
    std::vector<std::vector<Ipv4Address>> discoverCalls_;
    std::vector<std::vector<site::SiteTarget>> planCalls_;
    std::vector<std::vector<site::SiteTarget>> writeCalls_;
    std::vector<std::vector<site::SiteTarget>> restartCalls_;
    std::atomic<bool> writeSawStop_{false};
    std::atomic<bool> holding_{false};
};

}  // namespace pairvane::site_gui::testing
