// The runner: every item once, in order, never more at once than the jobs allow; failures retried
// in their own slot; a stop starts nothing new.

#include "site/site_runner.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace pairvane::site {
namespace {

struct Item {
    std::size_t index = 0;
    int attempts = 0;
    bool ok = true;
    bool started = true;
};

// Counts how many items run at once, and how often each is tried.
class Recorder {
public:
    explicit Recorder(std::size_t count) : attempts_(count, 0) {}

    Item run(std::size_t index, bool ok) {
        {
            std::lock_guard lock(mutex_);
            ++running_;
            maxRunning_ = std::max(maxRunning_, running_);
            ++attempts_[index];
        }
        QThread::msleep(5);
        std::lock_guard lock(mutex_);
        --running_;
        return {index, attempts_[index], ok, true};
    }

    int maxRunning() const { return maxRunning_; }
    int attempts(std::size_t index) const { return attempts_[index]; }

private:
    std::mutex mutex_;
    int running_ = 0;
    int maxRunning_ = 0;
    std::vector<int> attempts_;
};

RunnerJob<Item> jobOf(Recorder& recorder, const std::function<bool(std::size_t, int)>& succeeds,
                      std::atomic<int>* finished = nullptr) {
    return {[&recorder, succeeds](std::size_t i) {
                return recorder.run(i, succeeds(i, recorder.attempts(i) + 1));
            },
            [](const Item& item) { return !item.ok; },
            [](std::size_t i) {
                return Item{i, 0, false, false};
            },
            [finished](const Item&) {
                if (finished) {
                    ++*finished;
                }
            }};
}

TEST(Runner, RunsEveryItemOnceInOrderAndNoMoreAtOnceThanTheJobs) {
    constexpr std::size_t kCount = 40;
    Recorder recorder(kCount);
    const std::atomic<bool> stop{false};
    const auto results = runAll<Item>(kCount, {4, 0, std::chrono::milliseconds(1)},
                                      jobOf(recorder, [](std::size_t, int) { return true; }), stop);
    ASSERT_EQ(results.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(results[i].index, i);
        EXPECT_EQ(recorder.attempts(i), 1);
    }
    EXPECT_LE(recorder.maxRunning(), 4);
    EXPECT_GE(recorder.maxRunning(), 2);  // it does run side by side
}

TEST(Runner, RetriesOnlyFailuresAndNoMoreThanAsked) {
    constexpr std::size_t kCount = 6;
    Recorder recorder(kCount);
    const std::atomic<bool> stop{false};
    // Item 1 succeeds at its second attempt; item 2 never does.
    const auto results = runAll<Item>(
        kCount, {3, 2, std::chrono::milliseconds(1)},
        jobOf(recorder,
              [](std::size_t i, int attempt) { return i == 2 ? false : i != 1 || attempt == 2; }),
        stop);
    EXPECT_EQ(recorder.attempts(0), 1);
    EXPECT_EQ(recorder.attempts(1), 2);
    EXPECT_TRUE(results[1].ok);
    EXPECT_EQ(recorder.attempts(2), 3);
    EXPECT_FALSE(results[2].ok);
}

TEST(Runner, AStopStartsNothingNewAndMarksTheRestNotStarted) {
    constexpr std::size_t kCount = 30;
    Recorder recorder(kCount);
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    RunnerJob<Item> job = jobOf(
        recorder, [](std::size_t, int) { return true; }, &finished);
    const auto inner = job.run;
    job.run = [&](std::size_t i) {
        if (i == 4) {
            stop = true;  // as a signal would, while items are running
        }
        return inner(i);
    };
    const auto results = runAll<Item>(kCount, {2, 0, std::chrono::milliseconds(1)}, job, stop);
    ASSERT_EQ(results.size(), kCount);
    int started = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (results[i].started) {
            ++started;
            EXPECT_EQ(recorder.attempts(i), 1);
        } else {
            EXPECT_EQ(recorder.attempts(i), 0) << i;
        }
    }
    EXPECT_GE(started, 5);
    EXPECT_LE(started, 6);  // item 4 and at most the one running beside it
    EXPECT_EQ(finished.load(), started);
}

TEST(Runner, AStopDuringARetryPauseEndsThePause) {
    std::atomic<bool> stop{false};
    RunnerSettings settings{1, 3, std::chrono::milliseconds(60000)};
    std::thread stopper([&] {
        QThread::msleep(50);
        stop = true;
    });
    EXPECT_FALSE(pauseBeforeRetry(settings, 1, stop));
    stopper.join();
}

}  // namespace
}  // namespace pairvane::site
