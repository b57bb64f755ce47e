#pragma once

// Ctrl+C and SIGTERM as a request to stop: no new terminal starts, the running ones finish their
// current step and the report is still written.

#include <atomic>

namespace pairvane::site {

// Installs the handlers and returns the flag they set. A signal handler can reach nothing but
// static storage, hence the one process-wide flag.
const std::atomic<bool>& installStopRequest();

}  // namespace pairvane::site
