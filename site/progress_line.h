#pragma once

// Progress on standard error. On a terminal: one live line (elapsed time, the two counts, what
// remains, the rate) that redraws itself at least every kRedrawPeriod, also while every job is
// still waiting on a slow terminal, and is cut to the terminal's width so it never wraps into a
// new line. Otherwise (a log file, a pipe): one plain line per item whose result is worth reading
// (a terminal found, a terminal that failed), not one per address tried.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace pairvane::site {

class ProgressLine {
public:
    static constexpr std::chrono::milliseconds kRedrawPeriod{200};

    // `goodWord` and `badWord` name the two counts, e.g. "done" and "failed", "found" and
    // "without terminal".
    explicit ProgressLine(std::size_t total, QString goodWord = QStringLiteral("done"),
                          QString badWord = QStringLiteral("failed"));
    ~ProgressLine();  // close()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One item finished, counted as good or bad. `line` says which and how ("127.10.0.5: done")
    // for a log, shown as one line whatever terminal texts it holds; leave it empty for an item not
    // worth a line of its own there.
    void finished(bool good, const QString& line);
    // Ends the live line so that what follows starts on a fresh line. Idempotent.
    void close();

    struct Figures {
        std::chrono::milliseconds elapsed{0};
        std::size_t good = 0;
        std::size_t bad = 0;
        std::size_t total = 0;
    };
    // The live line's text for these figures, at most `width` characters.
    static QString liveText(const Figures& figures, const QString& goodWord, const QString& badWord,
                            int width);

private:
    void redrawLocked();
    void tick();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t total_;
    std::size_t good_ = 0;
    std::size_t bad_ = 0;
    QString goodWord_;
    QString badWord_;
    bool live_;
    bool closed_ = false;
    std::chrono::steady_clock::time_point started_;
    std::thread ticker_;
};

// True when standard error is a terminal.
bool stderrIsTerminal();
// Standard error's terminal width in columns; 80 when it cannot be told.
int stderrColumns();

}  // namespace pairvane::site
