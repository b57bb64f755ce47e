/*
 * Runs the link benchmark: runLinkBench makes a state folder on disk, starts one TimedTerminal
 * there and, where /dev/shm allows, a second on tmpfs, then runs options.rounds rounds on each.
 * Each round opens the SDK link, draws the report through a HeadlessView, times READ_INFO probes,
 * runs the timed update, closes, and finally times a bare TCP connect. One sample per vector is
 * appended only when the whole round succeeded. Floors multiply that round's median probe by a
 * request count, so a figure and its floor come from the same link at the same moment.
 */
#include "bench/link_bench.h"

#include "bench/link_timing.h"

#include "configuration/terminal_report.h"
#include "terminal_sdk/net_term_sdk.h"
#include "tests/support/emulator_process.h"
#include "tests/support/headless_view.h"

#include <QDir>
#include <QHostAddress>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace pairvane::bench {
namespace {

using testing::EmulatorProcess;
using testing::HeadlessView;

// HELLO and the fifteen report reads; the update's disable, eleven writes and enable.
constexpr int kConnectAndReportRequests = 16;
constexpr int kUpdateRequests = 13;
// Checked against the view's log after the report: any other count means reads failed or were
// skipped, and the 16-request floor would not fit.
constexpr int kReportLines = 15;
// Bound on waitForConnected, so a connect that never completes fails the round instead of hanging
// it.
constexpr int kBareConnectTimeoutMs = 3000;

// The volume's type name from QStorageInfo, for example tmpfs; it labels the disk terminal and
// triggers the warning when that folder is not on a disk.
QString fileSystemOf(const QString& path) {
    return QString::fromUtf8(QStorageInfo(path).fileSystemType());
}

// One emulator and one link to it, with everything timed on that link.
class TimedTerminal {
public:
    // Owns its emulator process, one SDK link and one headless view; the state file decides where
    // the emulator keeps what it writes.
    TimedTerminal(QString name, const QString& stateFile)
        : name_(std::move(name)), emulator_(stateFile) {}

    // Empty on success, otherwise the emulator's error prefixed with this terminal's name, the
    // same empty-means-success rule round follows.
    QString start() {
        return emulator_.start() ? QString() : name_ + QStringLiteral(": ") + emulator_.errorText();
    }

    // Connect and report, the minimal round trips, the update and the close, as one installer's
    // round without the restart. Returns what went wrong, or nothing.
    QString round(bool master, int probes) {
        // SDK failures arrive as TTermSdkError exceptions; catching them turns them into the same
        // named text as returned failures, so runLinkBench stops with a message.
        try {
            return timedRound(master, probes);
        } catch (const TTermSdkError& error) {
            return name_ + QStringLiteral(": ") + QString::fromStdString(error.what());
        }
    }

    // Milliseconds, one entry per successful round and aligned by index across these vectors;
    // roundTrips instead gathers every probe of every round.
    std::vector<double> open;
    std::vector<double> openFloor;
    std::vector<double> connectAndReport;
    std::vector<double> connectAndReportFloor;
    std::vector<double> update;
    std::vector<double> updateFloor;
    std::vector<double> close;
    std::vector<double> bareConnect;
    std::vector<double> roundTrips;

private:
    QString timedRound(bool master, int probes) {
        // Cleared first so the line count below sees only this round's report.
        view_.clearLog();
        auto start = Clock::now();
        if (!isTrue(sdk_.OpenNetworkLink(emulator_.address(), emulator_.port()))) {
            return name_ + QStringLiteral(": connect failed: ") + sdk_.lastFailure();
        }
        // Opened covers TCP connect and HELLO; connected is measured from the same start, so it
        // includes opened plus the report.
        const double opened = msSince(start);
        view_.report(sdk_);
        const double connected = msSince(start);
        if (view_.log.size() != kReportLines) {
            return name_ + QStringLiteral(": the report had %1 lines instead of %2")
                               .arg(view_.log.size())
                               .arg(kReportLines);
        }

        // Probes run on the same link right after the report, so the floor reflects this round's
        // conditions.
        auto timed = timeMinimalRoundTrips(sdk_, probes);
        if (auto* failed = std::get_if<QString>(&timed)) {
            return name_ + QStringLiteral(": ") + *failed;
        }
        const auto& trips = std::get<std::vector<double>>(timed);
        // The median ignores a lone slow probe: probes of 0.10, 0.11 and 0.30 ms give 0.11, so the
        // connect-and-report floor is 16 × 0.11 = 1.76 ms.
        const double roundTrip = summarize(trips).median;

        // runLinkBench alternates master by round, so each update writes the other role than the
        // one stored.
        const auto updateTime = timedUpdate(sdk_, view_, master);
        if (auto* failed = std::get_if<QString>(&updateTime)) {
            return name_ + QStringLiteral(": ") + *failed;
        }
        const double updated = std::get<double>(updateTime);

        // Start is reused so the close is timed on its own.
        start = Clock::now();
        sdk_.CloseLink();
        const double closed = msSince(start);

        // What a TCP connection alone costs, with no protocol on it, to weigh the connect above.
        QTcpSocket bare;
        start = Clock::now();
        bare.connectToHost(QHostAddress(emulator_.address()),
                           static_cast<quint16>(emulator_.port()));
        // On timeout the round fails with the socket's error and none of its samples are kept.
        if (!bare.waitForConnected(kBareConnectTimeoutMs)) {
            return name_ + QStringLiteral(": a bare TCP connect failed: ") + bare.errorString();
        }
        bareConnect.push_back(msSince(start));
        // Abort drops the socket at once rather than closing gracefully, so nothing waits on the
        // emulator.
        bare.abort();

        // Samples are pushed only here, after every step passed, keeping all vectors the same
        // length; durableShares pairs them by index.
        close.push_back(closed);
        open.push_back(opened);
        openFloor.push_back(roundTrip);
        connectAndReport.push_back(connected);
        connectAndReportFloor.push_back(kConnectAndReportRequests * roundTrip);
        update.push_back(updated);
        updateFloor.push_back(kUpdateRequests * roundTrip);
        roundTrips.insert(roundTrips.end(), trips.begin(), trips.end());
        return {};
    }

    QString name_;
    EmulatorProcess emulator_;
    TNetTermSdk sdk_;
    HeadlessView view_;
};

// Per round, the percentage of the disk update absent on tmpfs: 5.0 ms on disk and 3.5 ms on tmpfs
// give 100 × 1.5 / 5.0 = 30%. Pairs stop at the shorter vector, and a tmpfs round slower than its
// disk round gives a negative share.
std::vector<double> durableShares(const std::vector<double>& onDisk,
                                  const std::vector<double>& onTmpfs) {
    std::vector<double> shares;
    for (std::size_t i = 0; i < onDisk.size() && i < onTmpfs.size(); ++i) {
        shares.push_back(100.0 * (onDisk[i] - onTmpfs[i]) / onDisk[i]);
    }
    return shares;
}

}  // namespace

ItemResult runLinkBench(const LinkBenchOptions& options) {
    ItemResult result;
    auto folder = diskStateFolder(options.diskDir);
    if (auto* failed = std::get_if<QString>(&folder)) {
        result.error = *failed;
        return result;
    }
    // A reference into the unique_ptr held by folder, which keeps the directory alive until
    // runLinkBench returns.
    const QTemporaryDir& diskState = *std::get<std::unique_ptr<QTemporaryDir>>(folder);
    const QString diskFs = fileSystemOf(diskState.path());
    // Only a note, not an error: the run still completes, but both terminals then keep their state
    // on tmpfs.
    if (diskFs == u"tmpfs") {
        result.notes.append(QStringLiteral("%1 is on tmpfs: give --disk-dir a folder on a disk, "
                                           "or the durable share means nothing")
                                .arg(diskState.path()));
    }
    // The name carries the file system type, so every error text says where this terminal's state
    // lies.
    TimedTerminal disk(QStringLiteral("emulator with its state on %1").arg(diskFs),
                       diskState.filePath(QStringLiteral("terminal-state.json")));

    // Without /dev/shm there is no tmpfs to compare with; the other figures still stand.
    std::unique_ptr<QTemporaryDir> tmpfsState;
    // Stays null when /dev/shm is missing or the folder there is invalid; every later use checks
    // it.
    std::unique_ptr<TimedTerminal> tmpfs;
    if (QDir(QStringLiteral("/dev/shm")).exists()) {
        tmpfsState =
            std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pairvane-bench-XXXXXX"));
        if (tmpfsState->isValid()) {
            tmpfs = std::make_unique<TimedTerminal>(
                QStringLiteral("emulator with its state on tmpfs"),
                tmpfsState->filePath(QStringLiteral("terminal-state.json")));
        }
    }
    if (!tmpfs) {
        result.notes.append(
            QStringLiteral("no tmpfs at /dev/shm: the durable share is not measured"));
    }

    // Both emulators start before any round, so a failed start ends the run with no samples; a
    // null tmpfs entry is skipped.
    for (TimedTerminal* terminal : {&disk, tmpfs.get()}) {
        if (terminal) {
            if (QString error = terminal->start(); !error.isEmpty()) {
                result.error = error;
                return result;
            }
        }
    }

    for (int round = 0; round < options.rounds; ++round) {
        // The role alternates so that every update changes what is stored, and the order of the
        // two emulators alternates so that neither always runs right after the other.
        const bool master = round % 2 == 0;
        std::vector<TimedTerminal*> order{&disk};
        if (tmpfs) {
            // Even rounds run disk then tmpfs; odd rounds put tmpfs first.
            order.insert(master ? order.end() : order.begin(), tmpfs.get());
        }
        for (TimedTerminal* terminal : order) {
            if (QString error = terminal->round(master, options.probesPerRound); !error.isEmpty()) {
                // The first failure ends every round, reported with a 1-based round number.
                result.error = QStringLiteral("round %1: %2").arg(round + 1).arg(error);
                return result;
            }
        }
    }

    const QString perTrip = QStringLiteral(" x minimal round trip");
    const QString ms = QStringLiteral("ms");
    // Each paired figure sets a measured vector against the disk terminal's per-round floors from
    // the same rounds.
    result.figures.push_back(
        pairedFigure(QStringLiteral("connect and report (TCP connect, HELLO, 15 reads)"), ms,
                     disk.connectAndReport, QString::number(kConnectAndReportRequests) + perTrip,
                     disk.connectAndReportFloor, 1.5));
    result.figures.push_back(
        pairedFigure(QStringLiteral("of which opening the link (TCP connect, HELLO)"), ms,
                     disk.open, QStringLiteral("1") + perTrip, disk.openFloor));
    // Shares the one-trip open floor with the figure above, so the open and a bare connect read
    // against the same reference.
    result.figures.push_back(pairedFigure(
        QStringLiteral("a bare TCP connect to the emulator (no HELLO), for comparison"), ms,
        disk.bareConnect, QStringLiteral("1") + perTrip, disk.openFloor));
    result.figures.push_back(pairedFigure(
        QStringLiteral("update (disable, 11 writes, enable), state on %1").arg(diskFs), ms,
        disk.update, QString::number(kUpdateRequests) + perTrip, disk.updateFloor));
    if (tmpfs) {
        result.figures.push_back(pairedFigure(
            QStringLiteral("update, state on tmpfs (making writes durable costs nothing)"), ms,
            tmpfs->update, QString::number(kUpdateRequests) + perTrip, tmpfs->updateFloor));
        // Uses the two update vectors only, so it appears only when the tmpfs terminal ran.
        result.figures.push_back(
            plainFigure(QStringLiteral("share of the update spent making writes durable"),
                        QStringLiteral("%"), durableShares(disk.update, tmpfs->update)));
    }
    result.figures.push_back(plainFigure(
        QStringLiteral("minimal round trip (READ_INFO on the open link)"), ms, disk.roundTrips));
    result.figures.push_back(
        plainFigure(QStringLiteral("close (BYE), not in the figures above"), ms, disk.close));
    return result;
}

}  // namespace pairvane::bench
