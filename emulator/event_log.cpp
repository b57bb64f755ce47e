#include "emulator/event_log.h"

#include "configuration/terminal_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace pairvane::emulator {

namespace {

// Local time to the millisecond, as "2026-12-12T14:03:07.412". Formatted by hand: a line is
// written for every request, and QDateTime's local-time formatting cost several times the
// request's own handling.
QByteArray timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return QByteArray(text);
}

// Standard error, unless it is a file, is written by a thread of its own, so a reader that is
// slow or gone never holds up a terminal: lines wait in a bounded queue, and when it is full they
// are dropped and counted. Once the reader has taken what waited, the count goes out as a line of
// its own. The writer is never destroyed: a thread blocked on a full pipe cannot be joined, and the
// process's exit ends it.
class EventLineWriter {
public:
    // A few thousand lines: a burst rides it out, a reader that is gone costs no more.
    static constexpr qsizetype kMaxQueuedBytes = 256 * 1024;
    // At exit, what is queued gets this long to go out; a reader that takes nothing cannot hold
    // the emulator up beyond it.
    static constexpr int kExitDrainMs = 500;

    static EventLineWriter& instance() {
        static EventLineWriter* const writer = [] {
            auto* created = new EventLineWriter;
            std::atexit([] { instance().drain(kExitDrainMs); });
            return created;
        }();
        return *writer;
    }

    void enqueue(QByteArray line) {
        {
            const std::lock_guard lock(mutex_);
            if (direct_) {
                write(line);
                return;
            }
            if (queuedBytes_ + line.size() > kMaxQueuedBytes) {
                ++dropped_;
                return;
            }
            queuedBytes_ += line.size();
            queue_.push_back(std::move(line));
        }
        wake_.notify_one();
    }

    // Waits until every queued line is written, or `timeoutMs` passed.
    void drain(int timeoutMs) {
        std::unique_lock lock(mutex_);
        drained_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return queue_.empty() && !writing_; });
    }

private:
    EventLineWriter() : direct_(goesToAFile()) {
        if (!direct_) {
            std::thread([this] { run(); }).detach();
        }
    }

    // A file takes every line at once (a full disk fails the write, it does not wait), so lines
    // for a file are written as they come, and a test reading it finds each line there as soon
    // as the request it tells of is answered. A pipe, a socket or a terminal may wait on their
    // reader: those go through the queue.
    static bool goesToAFile() {
#ifdef Q_OS_UNIX
        struct stat info = {};
        return ::fstat(STDERR_FILENO, &info) == 0 && S_ISREG(info.st_mode);
#else
        return false;
#endif
    }

    [[noreturn]] void run() {
        std::deque<QByteArray> batch;
        for (;;) {
            qint64 dropped = 0;
            {
                std::unique_lock lock(mutex_);
                writing_ = false;
                drained_.notify_all();
                wake_.wait(lock, [this] { return !queue_.empty() || dropped_ > 0; });
                batch.swap(queue_);
                queuedBytes_ = 0;
                dropped = std::exchange(dropped_, 0);
                writing_ = true;
            }
            for (const QByteArray& line : batch) {
                write(line);
            }
            batch.clear();
            if (dropped > 0) {
                // Said after the lines that were queued before the drop, where the gap is.
                write(timestamp() + " - " + QByteArray::number(dropped) +
                      " event lines dropped: standard error was not read in time\n");
            }
        }
    }

    static void write(const QByteArray& line) {
#ifdef Q_OS_UNIX
        // Straight to the descriptor: stdio would hold the stream's lock while the pipe is full,
        // and the C library takes that lock again as the process exits.
        for (qsizetype done = 0; done < line.size();) {
            const ssize_t count = ::write(STDERR_FILENO, line.constData() + done,
                                          static_cast<std::size_t>(line.size() - done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return;  // the reader is gone: the line is lost, the terminal carries on
            }
            done += count;
        }
#else
        // Flushed at once: tests and people watch the log while the emulator runs.
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
#endif
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<QByteArray> queue_;
    qsizetype queuedBytes_ = 0;
    qint64 dropped_ = 0;
    bool writing_ = false;
    const bool direct_;
};

void writeLine(const QString& peer, QByteArrayView utf8Text) {
    QByteArray line = timestamp() + ' ' + shownAsOneLineUtf8(peer.toUtf8()) + ' ';
    line.append(shownAsOneLineUtf8(utf8Text)).append('\n');
    EventLineWriter::instance().enqueue(std::move(line));
}

}  // namespace

void logEvent(const QString& peer, const QString& text) {
    writeLine(peer, text.toUtf8());
}

void logEvent(const QString& peer, std::string_view utf8Text) {
    writeLine(peer, QByteArrayView(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())));
}

LogRateLimit::LogRateLimit(int linesPerSecond) : linesPerSecond_(linesPerSecond) {
    clock_.start();
}

LogRateLimit::Decision LogRateLimit::admit(qint64 nowMs) {
    if (!windowStartMs_ || nowMs - *windowStartMs_ >= 1000) {
        windowStartMs_ = nowMs;
        usedInWindow_ = 0;
    }
    if (usedInWindow_ >= linesPerSecond_) {
        ++leftOut_;
        return {false, 0};
    }
    ++usedInWindow_;
    return {true, std::exchange(leftOut_, 0)};
}

void LogRateLimit::log(const QString& peer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    log(peer, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void LogRateLimit::log(const QString& peer, std::string_view utf8Text) {
    const Decision decision = admit(clock_.elapsed());
    if (decision.leftOutBefore > 0) {
        logEvent(QStringLiteral("-"), QStringLiteral("%1 lines left out of the log: more than %2 a "
                                                     "second")
                                          .arg(decision.leftOutBefore)
                                          .arg(linesPerSecond_));
    }
    if (decision.write) {
        logEvent(peer, utf8Text);
    }
}

}  // namespace pairvane::emulator
