// The runner: every item once, in order, never more at once than the jobs allow; failures retried
// in their own slot; a stop starts nothing new.

#include "site/site_runner.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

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

RunnerSettings settingsOf(int jobs, int retries) {
    RunnerSettings settings;
    settings.jobs = jobs;
    settings.retries = retries;
    settings.firstPause = std::chrono::milliseconds(1);
    return settings;
}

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
            },
            {},
            {}};
}

TEST(Runner, RunsEveryItemOnceInOrderAndNoMoreAtOnceThanTheJobs) {
    constexpr std::size_t kCount = 40;
    Recorder recorder(kCount);
    const std::atomic<bool> stop{false};
    const auto results = runAll<Item>(kCount, settingsOf(4, 0),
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
        kCount, settingsOf(3, 2),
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
    const auto results = runAll<Item>(kCount, settingsOf(2, 0), job, stop);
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
    RunnerSettings settings = settingsOf(1, 3);
    settings.firstPause = std::chrono::milliseconds(60000);
    std::thread stopper([&] {
        QThread::msleep(50);
        stop = true;
    });
    EXPECT_FALSE(pauseBeforeRetry(settings, 1, stop));
    stopper.join();
}

// A thread that cannot be created is no abort: the items run on the threads that did start, or,
// when none did, each is handed to toolError. Every item has its row either way.
TEST(Runner, AThreadThatCannotBeCreatedLeavesNoItemWithoutARow) {
    struct Case {
        const char* name;
        std::size_t failingThread;  // the first thread whose creation fails
        bool expectRun;
    };
    for (const Case& c : {Case{"none starts", 0, false}, Case{"two of eight start", 2, true}}) {
        SCOPED_TRACE(c.name);
        constexpr std::size_t kCount = 20;
        Recorder recorder(kCount);
        const std::atomic<bool> stop{false};
        RunnerSettings settings = settingsOf(8, 0);
        settings.beforeThreadStart = [&c](std::size_t thread) {
            if (thread >= c.failingThread) {
                throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
            }
        };
        RunnerJob<Item> job = jobOf(recorder, [](std::size_t, int) { return true; });
        std::vector<std::string> reasons(kCount);
        job.toolError = [&reasons](std::size_t i, const std::string& why) {
            reasons[i] = why;
            return Item{i, -1, false, false};
        };
        const auto results = runAll<Item>(kCount, settings, job, stop);
        ASSERT_EQ(results.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(results[i].index, i);
            if (c.expectRun) {
                EXPECT_TRUE(results[i].ok);
                EXPECT_EQ(recorder.attempts(i), 1);
            } else {
                EXPECT_EQ(results[i].attempts, -1);
                EXPECT_EQ(recorder.attempts(i), 0);
                EXPECT_NE(reasons[i].find("not tried: no thread could be created"),
                          std::string::npos)
                    << reasons[i];
            }
        }
        EXPECT_LE(recorder.maxRunning(), static_cast<int>(c.failingThread));
    }
}

// A stop at once: the runner waits only its grace for the items under way, and gives each its
// row: what came back in time through cutShort, the others as cut short with nothing known, the
// rest not started. The item still blocked is left behind without touching what the runner owned.
TEST(Runner, AStopAtOnceReturnsWithinItsGraceWithARowForEveryItem) {
    constexpr std::size_t kCount = 10;
    // Outlive the test: the item left behind ends after it.
    static std::atomic<bool> stop{false};
    static std::atomic<bool> atOnce{false};
    static std::atomic<bool> release{false};
    RunnerSettings settings = settingsOf(3, 0);
    settings.stopAtOnce = &atOnce;
    settings.stopAtOnceGrace = std::chrono::milliseconds(200);
    std::atomic<int> running{0};
    RunnerJob<Item> job{[&running](std::size_t i) {
                            ++running;
                            // Item 0 is blocked past any interrupt (as a connect under way is); the
                            // others come back once the links are dropped.
                            while (!(i != 0 && atOnce.load()) && !release.load()) {
                                QThread::msleep(5);
                            }
                            return Item{i, 1, false, true};
                        },
                        [](const Item&) { return true; },
                        [](std::size_t i) {
                            return Item{i, 0, false, false};
                        },
                        [](const Item&) {},
                        [](std::size_t i, std::optional<Item> partial) {
                            return partial ? Item{i, 100, false, true} : Item{i, 200, false, true};
                        },
                        {}};
    std::thread stopper([&running] {
        while (running.load() < 3) {
            QThread::msleep(5);
        }
        stop = true;
        atOnce = true;
    });
    const auto begun = std::chrono::steady_clock::now();
    const auto results = runAll<Item>(kCount, settings, job, stop);
    const auto took = std::chrono::steady_clock::now() - begun;
    stopper.join();
    release = true;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    ASSERT_EQ(results.size(), kCount);
    EXPECT_EQ(results[0].attempts, 200);  // left behind: nothing known
    EXPECT_EQ(results[1].attempts, 100);  // came back after the interrupt
    EXPECT_EQ(results[2].attempts, 100);
    for (std::size_t i = 3; i < kCount; ++i) {
        EXPECT_FALSE(results[i].started) << i;
    }
}

}  // namespace
}  // namespace pairvane::site
