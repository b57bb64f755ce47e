/*
 * Holds the runner's non-template helpers: the stoppable pause before a retry and the text telling
 * that fewer threads started than asked for.
 */
#include "site/site_runner.h"

#include <QDeadlineTimer>
#include <QThread>

#include <string>

namespace pairvane::site {

bool pauseBeforeRetry(const RunnerSettings& settings, int attempt, const std::atomic<bool>& stop) {
    constexpr int kSliceMs = 50;
    // Doubles per attempt, with the shift capped at 10: with firstPause 1000 ms, attempt 1 waits
    // 1000 ms, attempt 3 waits 4000 ms, and no pause exceeds 1024 × firstPause.
    const auto pause = settings.firstPause * (1LL << std::min(attempt - 1, 10));
    const QDeadlineTimer deadline(pause);
    while (!deadline.hasExpired()) {
        if (stop.load()) {
            return false;
        }
        QThread::msleep(kSliceMs);
    }
    return !stop.load();
}

std::string threadShortfallText(std::size_t started, std::size_t wanted, const std::string& why) {
    if (started == 0) {
        return "no thread could be created (" + why +
               "): no terminal is tried, each is reported as a tool error";
    }
    return "only " + std::to_string(started) + " of " + std::to_string(wanted) +
           " threads could be created (" + why + "): the terminals wait their turn on those";
}

}  // namespace pairvane::site
