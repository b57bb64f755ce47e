/*
 * Draws progress on standard error in one of two modes, chosen once by the constructor. On a
 * terminal, a ticker thread redraws one live line every kRedrawPeriod, and each finished() call
 * redraws it at once. Otherwise finished() prints each non-empty item line on its own line. One
 * mutex guards the counts and the closed flag, so the ticker, finished() and close() never
 * interleave their output. close() must run before anything else goes to standard error; the
 * destructor calls it, and later calls do nothing.
 */
#include "site/progress_line.h"

#include "configuration/terminal_text.h"

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace pairvane::site {

namespace {

constexpr int kFallbackColumns = 80;

}  // namespace

bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

int stderrColumns() {
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
#else
    winsize size{};
    // A zero ws_col is treated like a failed ioctl, and the width falls back to 80.
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return kFallbackColumns;
}

ProgressLine::ProgressLine(std::size_t total, QString goodWord, QString badWord)
    : total_(total),
      goodWord_(std::move(goodWord)),
      badWord_(std::move(badWord)),
      live_(stderrIsTerminal()),
      started_(std::chrono::steady_clock::now()) {
    if (live_) {
        // The line shows at once and keeps its clock running while the jobs wait on terminals.
        ticker_ = std::thread([this] { tick(); });
    }
}

ProgressLine::~ProgressLine() {
    close();
}

QString ProgressLine::liveText(const Figures& figures, const QString& goodWord,
                               const QString& badWord, int width) {
    // Example: 2500 ms, 3 good, 1 bad, 10 total, wide terminal gives "2.5 s: 3 done, 1 failed, 6
    // of 10 remaining, 1.6/s".
    const double seconds = static_cast<double>(figures.elapsed.count()) / 1000.0;
    const std::size_t finished = figures.good + figures.bad;
    QString text = QStringLiteral("%1 s: %2 %3, %4 %5, %6 of %7 remaining")
                       .arg(seconds, 0, 'f', 1)
                       .arg(figures.good)
                       .arg(goodWord)
                       .arg(figures.bad)
                       .arg(badWord)
                       .arg(figures.total - std::min(finished, figures.total))
                       .arg(figures.total);
    // The rate waits for a tenth of a second and one finished item, so it never divides by zero or
    // shows a wild first figure.
    if (seconds >= 0.1 && finished > 0) {
        text += QStringLiteral(", %1/s").arg(static_cast<double>(finished) / seconds, 0, 'f', 1);
    }
    // QString::left returns the whole string for a negative count, so the width is clamped to zero
    // to give an empty line instead.
    return text.left(std::max(width, 0));
}

void ProgressLine::redrawLocked() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    // One column short of the width: a line that fills the last column wraps on some terminals,
    // and the next "\r" would then redraw only its second half.
    const QString text =
        liveText({elapsed, good_, bad_, total_}, goodWord_, badWord_, stderrColumns() - 1);
    // "\r" goes back to the first column and "\033[K" erases what is left of the old line, so a
    // shorter text leaves no tail of the longer one.
    std::fprintf(stderr, "\r\033[K%s", qPrintable(text));
    std::fflush(stderr);
}

void ProgressLine::tick() {
    std::unique_lock lock(mutex_);
    while (!closed_) {
        redrawLocked();
        // The lock is released while waiting, so finished() can redraw in between. The predicate
        // ends the wait early once close() sets closed_ and notifies.
        wake_.wait_for(lock, kRedrawPeriod, [this] { return closed_; });
    }
}

void ProgressLine::finished(bool good, const QString& line) {
    std::lock_guard lock(mutex_);
    ++(good ? good_ : bad_);
    if (live_) {
        // After close() has ended the line with a newline, a late item is still counted but not
        // drawn, so it cannot overwrite what follows.
        if (!closed_) {
            redrawLocked();
        }
        return;
    }
    if (!line.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(shownAsOneLine(line)));
        std::fflush(stderr);
    }
}

void ProgressLine::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        if (live_) {
            redrawLocked();
            std::fprintf(stderr, "\n");
            std::fflush(stderr);
        }
    }
    // The notify and join happen outside the lock because the ticker needs the mutex to see
    // closed_ and leave its loop.
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
}

}  // namespace pairvane::site
