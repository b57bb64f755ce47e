/*
 * Measures applies to one emulator lab placed behind a DelayLine, at each round trip in turn,
 * pairing the site tool with the thread-pool apply that sends one request at a time. The lab
 * listens on 127.10.208–209.x. The line listens on 127.10.210–211.x and forwards each address to
 * the lab host with the same index, so both methods reach terminals only through the line. Runner
 * names each run's files, resets the line's tally before each run and reads it through
 * settledTally after. Figures are appended for each round trip, then the lab's start time and a
 * note.
 */
#include "bench/site_network_bench.h"

#include "bench/serial_apply.h"
#include "bench/site_run.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/delay_line.h"
#include "tests/support/emulator_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

#include <algorithm>
#include <map>

namespace pairvane::bench {
namespace {

using testing::DelayLine;
using testing::DelayTally;
using testing::EmulatorProcess;

// With the simple method, terminals not started within 300 s fail the whole run.
constexpr std::chrono::seconds kSimpleLimit{300};
// The longest wait, in milliseconds, for the line's connections to close after a run.
constexpr int kSettleMs = 5000;
// These four constants define the target: a 1.0 s maximum applies only at 500 terminals and 50 ms,
// while kTargetRoundTrips limits every round-trips-per-terminal sample at every size.
constexpr double kTargetSeconds = 1.0;  // for 500 terminals at 50 ms
constexpr int kTargetTerminals = 500;
constexpr int kTargetRoundTripMs = 50;
constexpr double kTargetRoundTrips = 4;

// The i-th lab terminal (from 0) on 127.10.208-209.x, and the delay line's end in front of it on
// 127.10.210-211.x.
QString labHost(int i) {
    // Two /24 blocks hold indices 0 to 511: i = 300 maps to 127.10.209.44.
    return QStringLiteral("127.10.%1.%2").arg(208 + i / 256).arg(i % 256);
}
QString endHost(int i) {
    return QStringLiteral("127.10.%1.%2").arg(210 + i / 256).arg(i % 256);
}

struct ToolSample {
    double seconds = 0;
    double peakMb = 0;
    DelayTally tally;
};

class Runner {
public:
    Runner(const SiteNetworkOptions& options, DelayLine& line, int roundTripMs)
        : options_(options), line_(line), roundTripMs_(roundTripMs) {}

    // pairvane-site apply with its defaults; --all so that every round writes every option, and a
    // backup and report of its own each run.
    std::variant<ToolSample, QString> tool(const QString& inventory, int terminals) {
        // The counter is incremented before the name is built, so the first run at 50 ms is named
        // "50ms-1".
        ++runs_;
        const QDir work(options_.workDir);
        // Named by round trip and run: the tool refuses a backup file that exists.
        const QString name = QStringLiteral("%1ms-%2").arg(roundTripMs_).arg(runs_);
        const QString report = work.filePath(QStringLiteral("net-report-%1.json").arg(name));
        const QStringList args{QStringLiteral("apply"),
                               inventory,
                               QStringLiteral("--all"),
                               QStringLiteral("--backup"),
                               work.filePath(QStringLiteral("net-backup-%1.json").arg(name)),
                               QStringLiteral("--report"),
                               report};
        // The tally is reset before the run so that it counts only this run's connections and
        // round trips.
        line_.resetTally();
        auto run = runSite(options_.sitePath, options_.workDir, args);
        if (auto* error = std::get_if<QString>(&run)) {
            return *error;
        }
        // A run that exits without error but leaves any terminal undone in its report still counts
        // as a failure.
        if (auto wrong = notAllDone(report, terminals)) {
            return *wrong;
        }
        return ToolSample{std::get<SiteRun>(run).seconds, std::get<SiteRun>(run).peakMb,
                          settledTally(line_)};
    }

    std::variant<std::pair<double, DelayTally>, QString> simple(int terminals) {
        std::vector<SerialTerminal> list;
        for (int i = 0; i < terminals; ++i) {
            // Roles alternate by index, even as Master and odd as Slave. The addresses are the
            // line's ends, so this method also pays the round trip.
            list.push_back({endHost(i), i % 2 == 0 ? Role::Master : Role::Slave});
        }
        line_.resetTally();
        const SerialApplyResult result =
            applyOneRequestAtATime(list, options_.simpleThreads, kSimpleLimit);
        // Any failure, or fewer terminals done than were listed, fails the round.
        if (!result.failure.isEmpty() || result.done != terminals) {
            return QStringLiteral("one request at a time: %1 of %2 done; %3")
                .arg(result.done)
                .arg(terminals)
                .arg(result.failure);
        }
        return std::pair{result.seconds, settledTally(line_)};
    }

private:
    // The Runner holds references, so it must not outlive the options or the line. Both outlive it
    // inside measureSiteOverNetwork.
    const SiteNetworkOptions& options_;
    DelayLine& line_;
    int roundTripMs_;
    int runs_ = 0;
};

double perTerminal(const DelayTally& tally, int terminals) {
    // The line's round trips are divided by the terminal count: 2,000 round trips over 500
    // terminals gives 4.
    return static_cast<double>(tally.roundTrips) / terminals;
}

}  // namespace

// Waits for the connections through the line to close (at most kSettleMs).
DelayTally settledTally(const DelayLine& line) {
    QElapsedTimer waited;
    waited.start();
    // The line is polled every 5 ms. After kSettleMs the tally is returned even if some
    // connections are still open.
    while (line.tally().open > 0 && waited.elapsed() < kSettleMs) {
        QThread::msleep(5);
    }
    return line.tally();
}

std::optional<QString> measureSiteOverNetwork(const SiteNetworkOptions& options,
                                              ItemResult& result) {
    // With nothing configured to measure, this returns no error and adds no figures.
    if (options.terminalCounts.empty() || options.roundTripsMs.empty() || options.rounds < 1) {
        return std::nullopt;
    }
    const int most =
        *std::max_element(options.terminalCounts.begin(), options.terminalCounts.end());
    if (most > kMaxSiteNetworkTerminals ||
        *std::min_element(options.terminalCounts.begin(), options.terminalCounts.end()) < 2) {
        return QStringLiteral("site terminal counts must be 2 to %1").arg(kMaxSiteNetworkTerminals);
    }
    if (auto error = raiseDescriptorLimit(most)) {
        return error;
    }

    EmulatorProcess lab;
    QElapsedTimer labClock;
    labClock.start();
    // The lab spans labHost(0) to labHost(most − 1) and gets no delay arguments, so its replies
    // come at once and only the line adds latency. Its start-up is timed separately from the
    // applies.
    if (!lab.startLab(labHost(0) + u'-' + labHost(most - 1), {}, options.stateDir)) {
        return lab.errorText();
    }
    const double labStartS = static_cast<double>(labClock.nsecsElapsed()) / 1e9;

    std::map<int, QString> inventories;
    for (const int count : options.terminalCounts) {
        QStringList ends;
        for (int i = 0; i < count; ++i) {
            ends.append(endHost(i));
        }
        // Each inventory lists the line's ends, never the lab's hosts.
        inventories[count] =
            writeInventory(options.workDir, QStringLiteral("net-%1.csv").arg(count), ends);
    }
    // This single-terminal inventory gives the tool's baseline memory in each round.
    const QString one = writeInventory(options.workDir, QStringLiteral("net-1.csv"), {endHost(0)});

    std::vector<DelayLine::Route> routes;
    for (int i = 0; i < most; ++i) {
        routes.push_back({QHostAddress(endHost(i)), protocol::kTerminalPort,
                          QHostAddress(labHost(i)), protocol::kTerminalPort});
    }

    for (const int roundTripMs : options.roundTripsMs) {
        // Each round trip gets a fresh line listening on every route. The line is destroyed when
        // the iteration ends.
        DelayLine line{std::chrono::milliseconds(roundTripMs)};
        if (QString error = line.listen(routes); !error.isEmpty()) {
            return error;
        }
        Runner runner(options, line, roundTripMs);
        std::map<int, std::vector<double>> toolS;
        std::map<int, std::vector<double>> simpleS;
        std::vector<double> toolTrips;
        std::vector<double> simpleTrips;
        std::vector<double> inFlight;
        std::vector<double> perTerminalKb;
        for (int round = 0; round < options.rounds; ++round) {
            // The tool with one terminal: its memory with nothing else in flight.
            auto idle = runner.tool(one, 1);
            if (auto* error = std::get_if<QString>(&idle)) {
                return *error;
            }
            const double idleMb = std::get<ToolSample>(idle).peakMb;
            for (const int count : options.terminalCounts) {
                // The order alternates so that neither always runs right after the other.
                for (int turn = 0; turn < 2; ++turn) {
                    // The parity of turn + round sets the order: round 0 runs the tool first and
                    // the simple method second, and round 1 reverses this.
                    if ((turn + round) % 2 == 0) {
                        auto run = runner.tool(inventories[count], count);
                        if (auto* error = std::get_if<QString>(&run)) {
                            return *error;
                        }
                        const ToolSample& sample = std::get<ToolSample>(run);
                        toolS[count].push_back(sample.seconds);
                        toolTrips.push_back(perTerminal(sample.tally, count));
                        // Terminals in flight and memory per terminal are recorded only for the
                        // largest count.
                        if (count == most) {
                            const int flying = sample.tally.mostOpenAtOnce;
                            inFlight.push_back(flying);
                            // Example: peak 80 MB, idle 30 MB and 101 terminals in flight give 50
                            // × 1024 / 100 = 512 KB. std::max keeps the divisor at 1 or more when
                            // one or no terminal was in flight.
                            perTerminalKb.push_back((sample.peakMb - idleMb) * 1024.0 /
                                                    std::max(1, flying - 1));
                        }
                    } else {
                        auto run = runner.simple(count);
                        if (auto* error = std::get_if<QString>(&run)) {
                            return *error;
                        }
                        const auto& [seconds, tally] = std::get<std::pair<double, DelayTally>>(run);
                        simpleS[count].push_back(seconds);
                        simpleTrips.push_back(perTerminal(tally, count));
                    }
                }
            }
        }
        const QString at = QStringLiteral("%1 ms round trip").arg(roundTripMs);
        for (const int count : options.terminalCounts) {
            // This figure has no limit, so it has no verdict. Its ratio is tool time over simple
            // time, round by round.
            result.figures.push_back(pairedFigure(
                QStringLiteral("apply to %1 lab terminals, the tool's defaults, %2")
                    .arg(count)
                    .arg(at),
                QStringLiteral("s"), toolS[count],
                QStringLiteral("%1 threads, one request at a time").arg(options.simpleThreads),
                simpleS[count]));
            // The extra figure appears only at the target combination and holds every sample to
            // 1.0 s.
            if (count == kTargetTerminals && roundTripMs == kTargetRoundTripMs) {
                result.figures.push_back(plainFigure(QStringLiteral("the same, held to its target"),
                                                     QStringLiteral("s"), toolS[count],
                                                     kTargetSeconds));
            }
        }
        // toolTrips pools every terminal count and every round, so each sample at each size must
        // stay at or under 4 round trips.
        result.figures.push_back(
            plainFigure(QStringLiteral("round trips per terminal's apply, %1 (all sizes)").arg(at),
                        QStringLiteral("round trips"), toolTrips, kTargetRoundTrips));
        result.figures.push_back(plainFigure(
            QStringLiteral("the same, %1 threads one request at a time").arg(options.simpleThreads),
            QStringLiteral("round trips"), simpleTrips));
        result.figures.push_back(plainFigure(
            QStringLiteral("terminals in flight at once, %1 terminals, %2").arg(most).arg(at),
            QStringLiteral("terminals"), inFlight));
        result.figures.push_back(
            plainFigure(QStringLiteral("tool memory per terminal in flight, %1 terminals, %2")
                            .arg(most)
                            .arg(at),
                        QStringLiteral("KB"), perTerminalKb));
    }
    // The lab starts once, before the loop, so this figure has a single sample.
    result.figures.push_back(plainFigure(
        QStringLiteral("start a lab of %1 terminals (not in the apply times)").arg(most),
        QStringLiteral("s"), {labStartS}));
    result.notes.append(
        QStringLiteral(
            "site over a network: the labs answer at once behind a delay line that holds every "
            "byte "
            "to the terminal for the round trip (the first for two: the TCP handshake's and its "
            "own). A time is the whole run of pairvane-site, its start-up included, with the lab "
            "already listening and serving on the same machine (its work shares the cores; its "
            "start "
            "is timed apart). The tool runs with its defaults plus --all, so every round writes "
            "every "
            "option, and a report in which every terminal must be done. The delay line counts the "
            "round trips from outside: one for each connection and one for each flight of requests "
            "whose reply reaches a program still connected (a BYE sent with the close costs none). "
            "Terminals in flight: the most connections open through the line at once. Memory per "
            "terminal in flight: the tool's peak resident memory (VmHWM) minus its peak applying "
            "to "
            "one terminal, divided by the terminals in flight less that one. The simple way: %1 "
            "threads, each terminal connect, HELLO, the serial number and each option read, "
            "disable, each write, enable, each read-back, BYE awaited, one request at a time.")
            .arg(options.simpleThreads));
    return std::nullopt;
}

}  // namespace pairvane::bench
