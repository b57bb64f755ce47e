#include "site/stop_request.h"

#include <csignal>

namespace pairvane::site {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int) {
    stopRequested.store(true);
}

}  // namespace

const std::atomic<bool>& installStopRequest() {
    // std::signal exists on every platform the tool builds on, SIGTERM included.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    return stopRequested;
}

}  // namespace pairvane::site
