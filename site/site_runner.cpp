#include "site/site_runner.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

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

void reportThreadShortfall(std::size_t started, std::size_t wanted, const std::string& why) {
    if (started == 0) {
        std::fprintf(stderr,
                     "pairvane-site: no thread could be created (%s): no terminal is tried, "
                     "each is reported as a tool error\n",
                     why.c_str());
    } else {
        std::fprintf(stderr,
                     "pairvane-site: only %zu of %zu threads could be created (%s): the "
                     "terminals wait their turn on those\n",
                     started, wanted, why.c_str());
    }
    std::fflush(stderr);
}

}  // namespace pairvane::site
