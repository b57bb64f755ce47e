#include "site/site_runner.h"

#include <QDeadlineTimer>
#include <QThread>

namespace pairvane::site {

bool pauseBeforeRetry(const RunnerSettings& settings, int attempt, const std::atomic<bool>& stop) {
    constexpr int kSliceMs = 50;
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

}  // namespace pairvane::site
