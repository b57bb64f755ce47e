#pragma once

// The body of runAll(), a template because each command has its own result type.

#include <algorithm>
#include <optional>
#include <thread>

namespace pairvane::site {

template <typename Result>
std::vector<Result> runAll(std::size_t count, const RunnerSettings& settings,
                           const RunnerJob<Result>& job, const std::atomic<bool>& stop) {
    std::vector<std::optional<Result>> results(count);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (;;) {
            if (stop.load()) {
                return;
            }
            const std::size_t index = next.fetch_add(1);
            if (index >= count) {
                return;
            }
            Result result = job.run(index);
            for (int attempt = 1; attempt <= settings.retries && job.failed(result); ++attempt) {
                if (!pauseBeforeRetry(settings, attempt, stop)) {
                    break;
                }
                result = job.run(index);
            }
            job.finished(result);
            results[index] = std::move(result);
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(settings.jobs, 1)));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        pool.emplace_back(worker);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    std::vector<Result> ordered;
    ordered.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ordered.push_back(results[i] ? std::move(*results[i]) : job.notStarted(i));
    }
    return ordered;
}

}  // namespace pairvane::site
