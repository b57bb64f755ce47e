#pragma once

// Runs one job per terminal on a bounded number of threads. Each terminal is one item, handled by
// one thread from start to end (its retries included), so no terminal ever has two links at once,
// and a terminal that times out holds only its own thread. Once a stop is requested no new item
// starts; the items not started are marked by the caller's `notStarted`.

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace pairvane::site {

struct RunnerSettings {
    int jobs = 32;
    int retries = 0;                             // extra attempts for a failed item
    std::chrono::milliseconds firstPause{1000};  // doubled before each further retry
};

template <typename Result>
struct RunnerJob {
    std::function<Result(std::size_t index)> run;
    std::function<bool(const Result&)> failed;            // worth a retry
    std::function<Result(std::size_t index)> notStarted;  // for items a stop kept from starting
    std::function<void(const Result&)> finished;          // progress; called from worker threads
};

// Every item's result, in item order.
template <typename Result>
std::vector<Result> runAll(std::size_t count, const RunnerSettings& settings,
                           const RunnerJob<Result>& job, const std::atomic<bool>& stop);

// The pause before retry `attempt` (1 for the first retry), waiting in short slices so a stop is
// seen quickly. False when a stop came during the pause.
bool pauseBeforeRetry(const RunnerSettings& settings, int attempt, const std::atomic<bool>& stop);

}  // namespace pairvane::site

#include "site/site_runner_impl.h"
