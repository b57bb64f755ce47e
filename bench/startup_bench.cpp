/*
 * Measures how long a program takes from process start to its window being shown, and its peak
 * memory at that moment. Two yardsticks run alongside it: a minimal Qt window, and the same window
 * with a label. launch starts one program and waits for it to print a "shown vmhwm=N kB" line. It
 * then requires the program to quit by itself with status 0. runStartupBench launches the three
 * contenders in a rotating order for an uncounted warm-up round plus the requested rounds. It then
 * builds paired figures of each measure against each yardstick.
 */
#include "bench/startup_bench.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <variant>

namespace pairvane::bench {
namespace {

// The limit for the start, for the wait for the shown line, and for the quit, each counted
// separately.
constexpr int kLaunchTimeoutMs = 20000;

struct Launch {
    double shownMs = 0;
    double peakMb = 0;
};

std::variant<Launch, QString> launch(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Qt's warnings would fill a pipe that nobody reads.
    process.setStandardErrorFile(QProcess::nullDevice());
    const QString name = QFileInfo(program).fileName();

    // The clock starts before start(), so the shown time includes the process's creation.
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(kLaunchTimeoutMs)) {
        return QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
    }
    // The whole line must match; "shown vmhwm=51200 kB" gives a peak of 50 MB.
    static const QRegularExpression shown(QStringLiteral(R"(^shown vmhwm=(\d+) kB\s*$)"));
    std::optional<Launch> result;
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    // Lines already buffered are consumed before checking whether the process has stopped, so a
    // line printed just before exit is still seen.
    while (!result && !deadline.hasExpired()) {
        if (process.canReadLine()) {
            const auto match = shown.match(QString::fromUtf8(process.readLine()));
            if (match.hasMatch()) {
                result = Launch{.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6,
                                .peakMb = match.captured(1).toDouble() / 1024.0};
            }
            continue;
        }
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        // The wait is clamped to at least 1 ms, so it is never 0 or negative; Qt would take -1 as
        // no time-out.
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    // Once the line is seen, the program must exit by itself; a program that keeps running is
    // killed and the launch is an error.
    if (!process.waitForFinished(kLaunchTimeoutMs)) {
        process.kill();
        process.waitForFinished(kLaunchTimeoutMs);
        return QStringLiteral("%1 did not quit after reporting its window").arg(name);
    }
    // No shown line is reported before a bad status, so a program that exits early is named for
    // the missing line.
    if (!result) {
        return QStringLiteral("%1 ended (status %2) without a \"shown vmhwm=N kB\" line")
            .arg(name)
            .arg(process.exitCode());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("%1 ended with status %2").arg(name).arg(process.exitCode());
    }
    return *result;
}

}  // namespace

ItemResult runStartupBench(const StartupBenchOptions& options) {
    struct Contender {
        QString path;
        QStringList arguments;
        std::vector<double> shownMs;
        std::vector<double> peakMb;
    };
    std::vector<Contender> contenders{
        {options.programPath, {}, {}, {}},
        {options.minimalWindowPath, {}, {}, {}},
        {options.minimalWindowPath, {QStringLiteral("--label")}, {}, {}},
    };

    ItemResult result;
    // Round 0 only warms the page cache and the font cache; it is not counted. The order turns
    // each round so that none always runs right after another.
    for (int round = 0; round <= options.rounds; ++round) {
        // With three contenders, round 1 runs indices 1, 2, 0, round 2 runs 2, 0, 1, and round 3
        // runs 0, 1, 2 again.
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Contender& contender =
                contenders[(i + static_cast<std::size_t>(round)) % contenders.size()];
            const auto outcome = launch(contender.path, contender.arguments);
            if (const auto* error = std::get_if<QString>(&outcome)) {
                // Any failed launch ends the whole item at once, with the error set and no
                // figures.
                result.error = *error;
                return result;
            }
            // Round 0 still has to succeed, but its numbers are dropped; each contender gets
            // `rounds` samples.
            if (round > 0) {
                contender.shownMs.push_back(std::get<Launch>(outcome).shownMs);
                contender.peakMb.push_back(std::get<Launch>(outcome).peakMb);
            }
        }
    }

    const Contender& program = contenders[0];
    const Contender& minimal = contenders[1];
    const Contender& labelled = contenders[2];
    // The platform plugin's name goes into the figure labels; it is empty when QT_QPA_PLATFORM is
    // unset.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString yardstick = QStringLiteral("minimal Qt window");
    const QString textYardstick = QStringLiteral("minimal Qt window with one label");
    const QString ms = QStringLiteral("ms");
    const QString mb = QStringLiteral("MB");
    // The first two figures pass a ratio (1.3 for time, 1.25 for memory); the two against the
    // labelled window pass none.
    result.figures.push_back(
        pairedFigure(QStringLiteral("start-up: process start to window shown (%1)").arg(platform),
                     ms, program.shownMs, yardstick, minimal.shownMs, 1.3));
    result.figures.push_back(
        pairedFigure(QStringLiteral("peak memory (VmHWM) when shown (%1)").arg(platform), mb,
                     program.peakMb, yardstick, minimal.peakMb, 1.25));
    result.figures.push_back(pairedFigure(QStringLiteral("start-up, against a window with text"),
                                          ms, program.shownMs, textYardstick, labelled.shownMs));
    result.figures.push_back(pairedFigure(QStringLiteral("peak memory, against a window with text"),
                                          mb, program.peakMb, textYardstick, labelled.peakMb));
    return result;
}

}  // namespace pairvane::bench
