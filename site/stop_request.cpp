#include "site/stop_request.h"

#include "site/live_links.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

namespace pairvane::site {

namespace {

std::atomic<int> signalsSeen{0};
std::atomic<bool> stopRequested{false};
std::atomic<bool> stopAtOnce{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

extern "C" void onStopSignal(int) {
    signalsSeen.fetch_add(1);
}

// Without a watcher (no thread could be made), the handler sets the first stop itself: a store
// to a lock-free atomic is all a handler may do, so a second signal then cannot drop the links.
extern "C" void onStopSignalUnwatched(int) {
    stopRequested.store(true);
}

void say(const char* text) {
    std::fprintf(stderr, "\npairvane-site: %s\n", text);
    std::fflush(stderr);
}

void watch() {
    int handled = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int seen = signalsSeen.load();
        if (seen == handled) {
            continue;
        }
        if (handled == 0) {
            stopRequested.store(true);
            say("stopping: no new terminal starts; those under way finish and are enabled "
                "again, then the report is written (Ctrl+C again to stop at once)");
        }
        if (seen >= 2) {
            // First the flag, so a terminal whose link breaks from here on is known as cut short.
            stopAtOnce.store(true);
            const std::size_t links = interruptAllLinks();
            std::fprintf(stderr,
                         "pairvane-site: stopping at once: dropped the links of %zu terminals "
                         "under way (each enables itself again when its link ends); writing the "
                         "report with what is known\n",
                         links);
            std::fflush(stderr);
            return;
        }
        handled = seen;
    }
}

}  // namespace

StopRequest installStopRequest() {
    try {
        std::thread(watch).detach();
        // std::signal exists on every platform the tool builds on, SIGTERM included.
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
    } catch (const std::system_error& error) {
        std::fprintf(stderr,
                     "pairvane-site: no thread could be created to watch for Ctrl+C (%s): a "
                     "second Ctrl+C will not stop at once\n",
                     error.what());
        std::signal(SIGINT, onStopSignalUnwatched);
        std::signal(SIGTERM, onStopSignalUnwatched);
    }
    return {stopRequested, stopAtOnce};
}

}  // namespace pairvane::site
