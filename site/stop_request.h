#pragma once

// Ctrl+C and SIGTERM as a request to stop. The first: no new terminal starts, the running ones
// finish (a restart wait is cut short) and enable themselves again, and the report is written.
// The second: every live link is dropped at once (live_links.h), the runner stops waiting, and
// the report says what is known. Each says on standard error what it does.
//
// The signal handler only counts; a watcher thread polls the count and does the rest, since a
// handler may touch nothing but lock-free atomics.

#include <atomic>

namespace pairvane::site {

struct StopRequest {
    const std::atomic<bool>& stop;    // set by the first signal
    const std::atomic<bool>& atOnce;  // set by the second, just before the links are dropped
};

// Installs the handlers and starts the watcher; process-wide, once.
StopRequest installStopRequest();

}  // namespace pairvane::site
