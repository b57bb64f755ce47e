#pragma once

// Progress on standard error: on a terminal one live line (done, failed, remaining, rate) that
// redraws itself; otherwise one plain line per finished terminal, fit for a log file.

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <mutex>

namespace pairvane::site {

class ProgressLine {
public:
    explicit ProgressLine(std::size_t total);

    // One terminal finished; `line` says which and how, e.g. "127.10.0.5: done".
    void finished(bool ok, const QString& line);
    // Ends the live line so that what follows starts on a fresh line.
    void close();

private:
    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    bool live_;
    QElapsedTimer clock_;
};

// True when standard error is a terminal.
bool stderrIsTerminal();

}  // namespace pairvane::site
