#include "site/progress_line.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pairvane::site {

bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(std::size_t total) : total_(total), live_(stderrIsTerminal()) {
    clock_.start();
}

void ProgressLine::finished(bool ok, const QString& line) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (!ok) {
        ++failed_;
    }
    if (!live_) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
        return;
    }
    const double seconds = std::max<double>(static_cast<double>(clock_.elapsed()) / 1000.0, 0.001);
    std::fprintf(stderr, "\r\033[K%zu done, %zu failed, %zu remaining, %.1f/s", done_ - failed_,
                 failed_, total_ - done_, static_cast<double>(done_) / seconds);
    std::fflush(stderr);
}

void ProgressLine::close() {
    std::lock_guard lock(mutex_);
    if (live_ && done_ > 0) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
}

}  // namespace pairvane::site
