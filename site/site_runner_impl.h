#pragma once

// The body of runAll(), a template because each command has its own result type.

#include "site/worker_thread.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace pairvane::site {

namespace runner_detail {

inline constexpr std::size_t kThreadReserveBytes = std::size_t{32} << 20;
inline constexpr char kOutOfMemory[] =
    "memory ran out while working on it: what it acknowledged is unknown; it enables itself "
    "again when its link ends";

// What the threads share. Held by each thread too, so a thread left behind by a stop at once
// never reads freed memory of the runner's.
template <typename Result>
struct Shared {
    Shared(std::size_t count, const RunnerSettings& s, const RunnerJob<Result>& j)
        : settings(s), job(j), results(count), underWay(count, false) {}

    RunnerSettings settings;
    RunnerJob<Result> job;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results;  // guarded by mutex
    std::vector<bool> underWay;                  // guarded by mutex
    std::size_t live = 0;                        // threads still taking items; guarded by mutex
    bool abandoned = false;                      // the runner has returned; guarded by mutex

    bool stoppingAtOnce() const {
        return settings.stopAtOnce != nullptr && settings.stopAtOnce->load();
    }

    // The item's attempts. Memory that runs out while working on it (under a memory limit) ends
    // this item as a tool error, not the program; nothing when even that row cannot be made.
    std::optional<Result> attempts(std::size_t index, const std::atomic<bool>& stop) {
        try {
            Result result = job.run(index);
            for (int attempt = 1; attempt <= settings.retries && job.failed(result); ++attempt) {
                if (!pauseBeforeRetry(settings, attempt, stop)) {
                    break;
                }
                result = job.run(index);
            }
            return result;
        } catch (const std::bad_alloc&) {
            try {
                return job.toolError ? job.toolError(index, kOutOfMemory) : job.notStarted(index);
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
        }
    }

    void work(const std::atomic<bool>& stop) {
        for (;;) {
            if (stop.load()) {
                break;
            }
            const std::size_t index = next.fetch_add(1);
            if (index >= results.size()) {
                break;
            }
            {
                const std::lock_guard lock(mutex);
                if (abandoned) {
                    return;
                }
                underWay[index] = true;
            }
            std::optional<Result> result = attempts(index, stop);
            const std::lock_guard lock(mutex);
            if (abandoned) {
                return;  // the runner has returned, and with it whatever `job` refers to
            }
            if (!result) {
                continue;  // no row could be made; the runner gives it one
            }
            if (stoppingAtOnce() && job.cutShort) {
                result = job.cutShort(index, std::move(result));
            }
            // Under the lock, so the runner cannot return while progress is being shown.
            job.finished(*result);
            results[index] = std::move(result);
            underWay[index] = false;
        }
        const std::lock_guard lock(mutex);
        --live;
        changed.notify_all();
    }
};

}  // namespace runner_detail

template <typename Result>
std::vector<Result> runAll(std::size_t count, const RunnerSettings& settings,
                           const RunnerJob<Result>& job, const std::atomic<bool>& stop) {
    using Shared = runner_detail::Shared<Result>;
    const auto shared = std::make_shared<Shared>(count, settings, job);
    const std::size_t wanted =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(settings.jobs, 1)));
    std::vector<std::unique_ptr<WorkerThread>> pool;
    pool.reserve(wanted);
    std::string shortfall;
    // Address space held back while the threads are created: when a thread cannot be created
    // (under a memory limit, stacks use up the last of it), giving this back leaves the threads
    // that did start room for their work. Never touched, so it costs no memory.
    std::unique_ptr<char[]> reserve(new (std::nothrow) char[runner_detail::kThreadReserveBytes]);
    for (std::size_t i = 0; i < wanted; ++i) {
        {
            const std::lock_guard lock(shared->mutex);
            ++shared->live;
        }
        try {
            if (settings.beforeThreadStart) {
                settings.beforeThreadStart(i);
            }
            pool.push_back(std::make_unique<WorkerThread>([shared, &stop] { shared->work(stop); },
                                                          WorkerThread::siteStackBytes()));
        } catch (const std::system_error& error) {
            shortfall = error.what();
        } catch (const std::bad_alloc&) {
            shortfall = "out of memory";
        }
        if (!shortfall.empty()) {
            reserve.reset();
            const std::lock_guard lock(shared->mutex);
            --shared->live;
            break;
        }
    }
    reserve.reset();
    if (!shortfall.empty() && settings.shortfall) {
        settings.shortfall(threadShortfallText(pool.size(), wanted, shortfall));
    }

    bool leftBehind = false;
    {
        std::unique_lock lock(shared->mutex);
        std::optional<std::chrono::steady_clock::time_point> giveUpAt;
        while (shared->live > 0) {
            shared->changed.wait_for(lock, std::chrono::milliseconds(20));
            if (!giveUpAt && shared->stoppingAtOnce()) {
                giveUpAt = std::chrono::steady_clock::now() + settings.stopAtOnceGrace;
            }
            if (giveUpAt && std::chrono::steady_clock::now() >= *giveUpAt && shared->live > 0) {
                shared->abandoned = true;
                leftBehind = true;
                break;
            }
        }
    }
    for (auto& thread : pool) {
        if (leftBehind) {
            thread->detach();
        } else {
            thread->join();
        }
    }

    // From here on no thread touches the results: each has ended, or sees `abandoned`.
    std::vector<Result> ordered;
    ordered.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (shared->results[i]) {
            ordered.push_back(std::move(*shared->results[i]));
        } else if (shared->underWay[i] && shared->stoppingAtOnce()) {
            ordered.push_back(job.cutShort ? job.cutShort(i, std::nullopt) : job.notStarted(i));
        } else if (shared->underWay[i] && job.toolError) {
            ordered.push_back(job.toolError(i, runner_detail::kOutOfMemory));
        } else if (pool.empty() && job.toolError) {
            ordered.push_back(
                job.toolError(i, "not tried: no thread could be created (" + shortfall + ")"));
        } else {
            ordered.push_back(job.notStarted(i));
        }
    }
    return ordered;
}

}  // namespace pairvane::site
