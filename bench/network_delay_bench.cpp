/*
 * Measures the link through a DelayLine that adds a fixed round trip, once for each delay in
 * options.roundTripsMs. runNetworkDelayBench starts three emulators: one with state in the disk
 * folder, one with state on tmpfs where available, and one started with protocol 1. For each delay
 * the line listens on three reserved addresses and forwards each to one emulator.
 * DelayRounds::round runs options.rounds times and fills a fresh Samples, appending only when the
 * whole round succeeded. Figures are then held against multiples of each round's median trip.
 */
#include "bench/network_delay_bench.h"

#include "bench/link_timing.h"
#include "bench/window_clicks.h"
#include "configuration/window_steps.h"
#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/delay_line.h"
#include "tests/support/emulator_process.h"
#include "tests/support/headless_view.h"
#include "tests/support/reserved_addresses.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>

namespace pairvane::bench {
namespace {

using testing::DelayLine;
using testing::EmulatorProcess;
using testing::HeadlessView;

// Connected to ADDRESS, then the report's fifteen lines.
constexpr int kConnectLines = 16;
// The line's own ends: the window always dials port 4370.
const QString kPipelinedEnd = testing::reservedAddress(255, 41);
// Routed by the delay line to the emulator started with --protocol 1.
const QString kVersion1End = testing::reservedAddress(255, 42);
// A version-2 terminal whose state file lies on tmpfs, where making a write durable costs nothing.
const QString kMemoryStateEnd = testing::reservedAddress(255, 43);

// Per round, unless said otherwise.
struct Samples {
    // Filled once per successful round, so these stay index-aligned with roundTrip, which
    // twoRoundTrips relies on.
    std::vector<double> connectAndReport;
    std::vector<double> update;
    std::vector<double> directUpdate;  // the same update without the line
    std::vector<double> version1ConnectAndReport;
    std::vector<double> fallbackExtraTrips;
    std::vector<double> roundTrip;   // the median of the round's minimal round trips
    std::vector<double> roundTrips;  // every minimal round trip timed
    // The real window, from the click: to the report's last line drawn and to the update's box on
    // the terminal whose writes cost nothing, and to the update's end drawn (after the enable,
    // the button reading "Restart") on the terminal with durable writes.
    std::vector<double> windowConnect;
    std::vector<double> windowUpdateBox;
    std::vector<double> windowUpdate;

    // 2 round trips and, per round, `plus`.
    std::vector<double> twoRoundTrips(const std::vector<double>& plus = {}) const {
        // A 20 ms median trip and a 6 ms direct update give 2 × 20 + 6 = 46 ms; missing plus
        // entries count as 0, and the result is always as long as roundTrip.
        std::vector<double> limit;
        for (std::size_t i = 0; i < roundTrip.size(); ++i) {
            limit.push_back(2 * roundTrip[i] + (i < plus.size() ? plus[i] : 0));
        }
        return limit;
    }
};

class DelayRounds {
public:
    // The pipelined emulator is borrowed by reference and must outlive this object, as it does in
    // runNetworkDelayBench.
    DelayRounds(EmulatorProcess& pipelined, int probes) : pipelined_(pipelined), probes_(probes) {}

    // One round: what went wrong, or nothing.
    QString round(Samples& samples) {
        try {
            return timedRound(samples);
        } catch (const TTermSdkError& error) {
            return QString::fromUtf8(error.what());
        }
    }

private:
    // The window's own connect step, with the report's check.
    QString connectAndReport(TNetTermSdk& sdk, const QString& address, double& ms) {
        // One view serves every step, so each step clears its log first.
        view_.clearLog();
        view_.address = address;
        view_.currentPhase = phaseConnect;
        const auto start = Clock::now();
        view_.click(sdk);
        ms = msSince(start);
        // Success leaves the view in the update phase with 16 lines: the connected line and the
        // fifteen report lines.
        if (view_.currentPhase != phaseUpdate || view_.log.size() != kConnectLines) {
            return QStringLiteral("connect to %1 failed: %2 %3")
                .arg(address, view_.boxes.join(u' '), sdk.lastFailure());
        }
        return {};
    }

    QString update(TNetTermSdk& sdk, bool master, double& ms) {
        // Adapts timedUpdate's variant to the out-parameter style of the other steps; ms is left
        // untouched on failure.
        const auto updateTime = timedUpdate(sdk, view_, master);
        if (auto* failed = std::get_if<QString>(&updateTime)) {
            return *failed;
        }
        ms = std::get<double>(updateTime);
        return {};
    }

    QString open(const QString& address, double& ms) {
        // A fresh link, closed at once, with only OpenNetworkLink timed; the version-2 and
        // version-1 opens are compared this way.
        TNetTermSdk sdk;
        const auto start = Clock::now();
        if (!isTrue(sdk.OpenNetworkLink(address, protocol::kTerminalPort))) {
            return QStringLiteral("opening %1 failed: %2").arg(address, sdk.lastFailure());
        }
        ms = msSince(start);
        sdk.CloseLink();
        return {};
    }

    // The real window, fresh as when the program starts, through the line to `end`: "Connect",
    // then "Update" for Slave, the other role than the update through the line before it.
    static std::variant<std::pair<ClickTimes, ClickTimes>, QString> windowConnectAndUpdate(
        const QString& end) {
        // A new WindowClicks per call, so each run starts from the program's initial state.
        WindowClicks window;
        // Show and setAddress each return empty text on success; the first non-empty one ends the
        // call.
        for (const QString& error : {window.show(), window.setAddress(end)}) {
            if (!error.isEmpty()) {
                return error;
            }
        }
        const auto connected = window.click(QStringLiteral("Connect"));
        if (const auto* failed = std::get_if<QString>(&connected)) {
            return *failed;
        }
        const ClickTimes& connect = std::get<ClickTimes>(connected);
        // Any box during connect, or a log without all 16 lines, means the connect did not go as
        // expected.
        if (connect.boxAtMs || connect.log.size() != kConnectLines) {
            return QStringLiteral("the window's connect to %1 showed \"%2\" and the log %3")
                .arg(end, connect.boxText, connect.log.join(QStringLiteral(" | ")));
        }
        if (QString error = window.chooseRole(false); !error.isEmpty()) {
            return error;
        }
        const auto updated = window.click(QStringLiteral("Update"));
        if (const auto* failed = std::get_if<QString>(&updated)) {
            return *failed;
        }
        const ClickTimes& update = std::get<ClickTimes>(updated);
        // The update must show a box, and it must be the success text.
        if (!update.boxAtMs || update.boxText != kUpdateSucceeded) {
            return QStringLiteral("the window's update on %1 showed \"%2\" and the log %3")
                .arg(end, update.boxText, update.log.join(QStringLiteral(" | ")));
        }
        return std::pair{connect, update};
    }

    // The window's clicks on the terminal whose writes cost nothing, which are the window's and
    // the network's time; and its whole update on the terminal with durable writes.
    static QString windowClicks(Samples& samples) {
        // Both ends must succeed before anything is pushed, keeping the three window vectors
        // aligned.
        const auto free = windowConnectAndUpdate(kMemoryStateEnd);
        if (const auto* failed = std::get_if<QString>(&free)) {
            return *failed;
        }
        const auto durable = windowConnectAndUpdate(kPipelinedEnd);
        if (const auto* failed = std::get_if<QString>(&durable)) {
            return *failed;
        }
        const auto& [connect, update] = std::get<std::pair<ClickTimes, ClickTimes>>(free);
        samples.windowConnect.push_back(connect.drawnAtMs);
        // Safe to dereference: windowConnectAndUpdate already rejected an update without a box.
        samples.windowUpdateBox.push_back(*update.boxAtMs);
        // From the disk end only the update's drawn time is kept; its connect and box times are
        // dropped.
        samples.windowUpdate.push_back(
            std::get<std::pair<ClickTimes, ClickTimes>>(durable).second.drawnAtMs);
        return {};
    }

    QString timedRound(Samples& samples) {
        // The same update straight to the terminal: the terminal's writes and the program's work.
        // It writes the other role, so that the update through the line changes what is stored.
        double direct = 0;
        {
            TNetTermSdk sdk;
            // The emulator's own address, not a line end, so direct carries no added delay.
            if (!isTrue(sdk.OpenNetworkLink(pipelined_.address(), pipelined_.port()))) {
                return QStringLiteral("opening the terminal directly failed: ") + sdk.lastFailure();
            }
            if (QString error = update(sdk, false, direct); !error.isEmpty()) {
                return error;
            }
            sdk.CloseLink();
        }

        double connected = 0;
        double updated = 0;
        double roundTrip = 0;
        {
            TNetTermSdk sdk;
            // Goes through the line with the window's connect step; the link it leaves open is
            // reused for the probes and the update.
            if (QString error = connectAndReport(sdk, kPipelinedEnd, connected); !error.isEmpty()) {
                return error;
            }
            auto timed = timeMinimalRoundTrips(sdk, probes_);
            if (auto* failed = std::get_if<QString>(&timed)) {
                return *failed;
            }
            const auto& trips = std::get<std::vector<double>>(timed);
            // The median of this round's probes becomes the round's roundTrip, the base of every
            // floor.
            roundTrip = summarize(trips).median;
            samples.roundTrips.insert(samples.roundTrips.end(), trips.begin(), trips.end());
            // Writes master, the opposite of the direct update's role, so this update changes what
            // is stored.
            if (QString error = update(sdk, true, updated); !error.isEmpty()) {
                return error;
            }
            sdk.CloseLink();
        }

        if (QString error = windowClicks(samples); !error.isEmpty()) {
            return error;
        }

        double version1Connected = 0;
        {
            TNetTermSdk sdk;
            if (QString error = connectAndReport(sdk, kVersion1End, version1Connected);
                !error.isEmpty()) {
                return error;
            }
            if (sdk.linkVersion() != protocol::kProtocolVersion) {
                return QStringLiteral("the version-1 terminal linked on version %1")
                    .arg(sdk.linkVersion());
            }
            sdk.CloseLink();
        }
        double opened = 0;
        double version1Opened = 0;
        // Opens each end in turn, pipelined first, writing each time through its pointer.
        for (auto [address, ms] :
             {std::pair{kPipelinedEnd, &opened}, std::pair{kVersion1End, &version1Opened}}) {
            if (QString error = open(address, *ms); !error.isEmpty()) {
                return error;
            }
        }

        samples.connectAndReport.push_back(connected);
        samples.update.push_back(updated);
        samples.directUpdate.push_back(direct);
        samples.version1ConnectAndReport.push_back(version1Connected);
        samples.roundTrip.push_back(roundTrip);
        // A version-1 open of 62 ms, a version-2 open of 21 ms and a 20 ms median give (62 − 21) /
        // 20 ≈ 2 extra round trips.
        samples.fallbackExtraTrips.push_back((version1Opened - opened) / roundTrip);
        return {};
    }

    EmulatorProcess& pipelined_;
    int probes_;
    HeadlessView view_;
};

}  // namespace

ItemResult runNetworkDelayBench(const NetworkDelayBenchOptions& options) {
    ItemResult result;
    auto folder = diskStateFolder(options.diskDir);
    if (auto* failed = std::get_if<QString>(&folder)) {
        result.error = *failed;
        return result;
    }
    const QTemporaryDir& state = *std::get<std::unique_ptr<QTemporaryDir>>(folder);
    // Both disk-backed emulators keep their state files in the same temporary folder.
    EmulatorProcess pipelined(state.filePath(QStringLiteral("pipelined.json")));
    EmulatorProcess version1(state.filePath(QStringLiteral("version1.json")));
    if (!pipelined.start()) {
        result.error = pipelined.errorText();
        return result;
    }
    // tmpfs where there is one; elsewhere the window's update to its box includes durable writes.
    const bool haveTmpfs = QDir(QStringLiteral("/dev/shm")).exists();
    // Without /dev/shm the folder sits beside the others, so this terminal's writes become durable
    // too.
    QTemporaryDir memoryState(haveTmpfs ? QStringLiteral("/dev/shm/pairvane-bench-XXXXXX")
                                        : state.filePath(QStringLiteral("memory-XXXXXX")));
    if (!memoryState.isValid()) {
        result.error = QStringLiteral("no temporary folder for the tmpfs terminal: ") +
                       memoryState.errorString();
        return result;
    }
    if (!haveTmpfs) {
        result.notes.append(QStringLiteral(
            "no tmpfs at /dev/shm: the window's update to its box includes durable writes"));
    }
    EmulatorProcess memory(memoryState.filePath(QStringLiteral("memory.json")));
    if (!memory.start()) {
        result.error = memory.errorText();
        return result;
    }
    // Started last, with arguments selecting protocol 1, unlike the defaults of the other two.
    if (!version1.start(QStringLiteral("127.0.0.1:0"),
                        {QStringLiteral("--protocol"), QStringLiteral("1")})) {
        result.error = version1.errorText();
        return result;
    }

    // One DelayRounds serves every delay, so its view carries over; each step clears it.
    DelayRounds rounds(pipelined, options.probesPerRound);
    for (const int delayMs : options.roundTripsMs) {
        // A new DelayLine for each delay, a local destroyed at the end of each iteration.
        DelayLine line{std::chrono::milliseconds(delayMs)};
        const QString error = line.listen({
            {QHostAddress(kPipelinedEnd), protocol::kTerminalPort,
             QHostAddress(pipelined.address()), static_cast<quint16>(pipelined.port())},
            {QHostAddress(kVersion1End), protocol::kTerminalPort, QHostAddress(version1.address()),
             static_cast<quint16>(version1.port())},
            {QHostAddress(kMemoryStateEnd), protocol::kTerminalPort, QHostAddress(memory.address()),
             static_cast<quint16>(memory.port())},
        });
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
        // Fresh for each delay, so each delay's figures use only its own rounds.
        Samples samples;
        for (int round = 0; round < options.rounds; ++round) {
            if (QString failed = rounds.round(samples); !failed.isEmpty()) {
                result.error =
                    QStringLiteral("%1 ms, round %2: %3").arg(delayMs).arg(round + 1).arg(failed);
                return result;
            }
        }

        // Below 10 ms the fixed costs of a connection weigh as much as the round trips; the
        // targets hold where the network dominates, and the window's tighter as it does more.
        const std::optional<double> target =
            delayMs >= 10 ? std::optional<double>(1.3) : std::nullopt;
        const std::optional<double> windowTarget =
            delayMs >= 50 ? std::optional<double>(1.1) : target;
        const QString at = QStringLiteral(", %1 ms round trip").arg(delayMs);
        const QString ms = QStringLiteral("ms");
        result.figures.push_back(
            pairedFigure(QStringLiteral("connect and report") + at, ms, samples.connectAndReport,
                         QStringLiteral("2 x round trip"), samples.twoRoundTrips(), target));
        result.figures.push_back(pairedFigure(
            QStringLiteral("update (disable, 11 writes, box, enable)") + at, ms, samples.update,
            QStringLiteral("2 x round trip + the update without delay"),
            samples.twoRoundTrips(samples.directUpdate), target));
        result.figures.push_back(pairedFigure(
            QStringLiteral("window: Connect click to the report's last line drawn") + at, ms,
            samples.windowConnect, QStringLiteral("2 x round trip"), samples.twoRoundTrips(),
            windowTarget));
        result.figures.push_back(pairedFigure(
            QStringLiteral("window: Update click to its box (disable, 11 writes), state on tmpfs") +
                at,
            ms, samples.windowUpdateBox, QStringLiteral("2 x round trip"), samples.twoRoundTrips(),
            windowTarget));
        // No target here: the disk end's update includes durable writes on top of the network.
        result.figures.push_back(pairedFigure(
            QStringLiteral("window: Update click to its end drawn (box, enable), state on disk") +
                at,
            ms, samples.windowUpdate, QStringLiteral("2 x round trip + the update without delay"),
            samples.twoRoundTrips(samples.directUpdate)));
        // The version-1 connect is held against one round trip, roundTrip itself.
        result.figures.push_back(pairedFigure(
            QStringLiteral("connect and report, version-1 terminal") + at, ms,
            samples.version1ConnectAndReport, QStringLiteral("1 x round trip"), samples.roundTrip));
        result.figures.push_back(
            plainFigure(QStringLiteral("what the fallback adds to opening the link") + at,
                        QStringLiteral("round trips"), samples.fallbackExtraTrips));
        result.figures.push_back(
            plainFigure(QStringLiteral("minimal round trip through the delay line") + at, ms,
                        samples.roundTrips));
    }
    result.notes.append(QStringLiteral(
        "delay: a TCP delay line of the benchmark's own between the link and the emulator; the "
        "whole round trip is spent on the way to the terminal, and the TCP handshake's round trip "
        "is charged to the first bytes of each connection."));
    return result;
}

}  // namespace pairvane::bench
