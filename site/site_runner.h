#pragma once

// Runs one job per terminal, a whole site at once by default. Each terminal is one item, handled
// by one thread from start to end (its retries included), so no terminal ever has two links at
// once, and a terminal that times out holds only its own thread. The threads have a small stack
// (worker_thread.h), so a terminal in flight costs its socket and little memory.
//
// Stopping: once `stop` is set no new item starts, and the items not started are marked by the
// caller's `notStarted`. Once `stopAtOnce` is set too (the links are being dropped), the
// runner waits only a moment for the items under way, hands those to `cutShort` and returns;
// threads still blocked then are left behind, and the program must end without unwinding (see
// main.cpp).
//
// A thread that cannot be created is no abort: the items run on the threads that did start, or,
// when none did, are handed to `toolError` with the reason.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pairvane::site {

// The most terminals in flight at once, whatever the descriptor limit allows.
inline constexpr int kMaxJobs = 1024;

struct RunnerSettings {
    int jobs = kMaxJobs;                         // the most items in flight at once
    int retries = 0;                             // extra attempts for a failed item
    std::chrono::milliseconds firstPause{1000};  // doubled before each further retry
    const std::atomic<bool>* stopAtOnce = nullptr;
    std::chrono::milliseconds stopAtOnceGrace{300};  // for the items under way to come back
    // A seam for tests: called before each thread is created, may throw as a failed creation.
    std::function<void(std::size_t thread)> beforeThreadStart;
    // Told, in threadShortfallText()'s words, when fewer threads started than asked for. The
    // runner prints nothing itself: the caller decides how to show it.
    std::function<void(const std::string& text)> shortfall;
};

template <typename Result>
struct RunnerJob {
    std::function<Result(std::size_t index)> run;
    std::function<bool(const Result&)> failed;            // worth a retry
    std::function<Result(std::size_t index)> notStarted;  // for items a stop kept from starting
    std::function<void(const Result&)> finished;          // progress; called from worker threads
    // For an item under way when the stop at once came: its result if it came back in time,
    // nothing if it did not. Unset: what came back as is, or notStarted.
    std::function<Result(std::size_t index, std::optional<Result> partial)> cutShort;
    // For an item no thread could run. Unset: notStarted.
    std::function<Result(std::size_t index, const std::string& why)> toolError;
};

// Every item's result, in item order.
template <typename Result>
std::vector<Result> runAll(std::size_t count, const RunnerSettings& settings,
                           const RunnerJob<Result>& job, const std::atomic<bool>& stop);

// The pause before retry `attempt` (1 for the first retry), waiting in short slices so a stop is
// seen quickly. False when a stop came during the pause.
bool pauseBeforeRetry(const RunnerSettings& settings, int attempt, const std::atomic<bool>& stop);

// That fewer threads started than asked for, and why, and what it means for the terminals.
std::string threadShortfallText(std::size_t started, std::size_t wanted, const std::string& why);

}  // namespace pairvane::site

#include "site/site_runner_impl.h"
