/*
 * Helpers shared by the link benchmarks: a steady-clock timer in milliseconds, a loop of timed
 * minimal requests, a timed update through a HeadlessView, and a fresh temporary folder for state
 * files. Each helper that can fail returns either its result or an error text in a std::variant.
 */
#include "bench/link_timing.h"

#include "configuration/phase_state.h"
#include "configuration/window_steps.h"

#include <QDir>

namespace pairvane::bench {

double msSince(Clock::time_point start) {
    // Fractional milliseconds from a steady clock, so sub-millisecond loopback trips keep their
    // precision.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::variant<std::vector<double>, QString> timeMinimalRoundTrips(TNetTermSdk& sdk, int count) {
    std::vector<double> trips;
    // Stops at the first failure, discarding the trips already timed; a count of 0 gives an empty
    // vector.
    for (int i = 0; i < count; ++i) {
        QString text;
        const auto start = Clock::now();
        if (!isTrue(sdk.ReadSdkVersion(text))) {
            return QStringLiteral("READ_INFO failed: ") + sdk.lastFailure();
        }
        trips.push_back(msSince(start));
    }
    return trips;
}

std::variant<double, QString> timedUpdate(TNetTermSdk& sdk, testing::HeadlessView& view,
                                          bool master) {
    view.clearLog();
    // Role and phase are set before the click so that click runs the update, whatever step the
    // view was on.
    view.master = master;
    view.currentPhase = phaseUpdate;
    const auto start = Clock::now();
    view.click(sdk);
    const double ms = msSince(start);
    // Success means exactly one box, the success text; any other or extra box counts as failure.
    if (view.boxes != QStringList{kUpdateSucceeded}) {
        return QStringLiteral("the update did not succeed: ") +
               view.log.join(QStringLiteral(" | "));
    }
    return ms;
}

std::variant<std::unique_ptr<QTemporaryDir>, QString> diskStateFolder(const QString& diskDir) {
    const QString parent = diskDir.isEmpty() ? QDir::tempPath() : diskDir;
    auto folder =
        std::make_unique<QTemporaryDir>(parent + QStringLiteral("/pairvane-bench-XXXXXX"));
    if (!folder->isValid()) {
        return QStringLiteral("no temporary folder in %1: %2").arg(parent, folder->errorString());
    }
    return folder;
}

}  // namespace pairvane::bench
