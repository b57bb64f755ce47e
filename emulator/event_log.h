#pragma once

// The emulator's event log on standard error: one line per link event and per request, each
// starting with the local time to the millisecond and the peer ("-" for the terminal itself).
// Whatever a peer sends, a line stays one line in its own order: every character that could end
// it or reorder what a terminal shows is written as an escape (configuration/terminal_text.h).
// Writing a line never waits on the reader: when standard error is a pipe or terminal nobody
// empties, lines are dropped and counted.

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace pairvane::emulator {

void logEvent(const QString& peer, const QString& text);
void logEvent(const QString& peer, std::string_view utf8Text);

// Bounds the line rate of one terminal's log, so that a peer flooding it with requests or
// connections cannot flood the log too: at most `linesPerSecond` lines in each second, and the
// first line written after some were left out is preceded by one that says how many.
class LogRateLimit {
public:
    explicit LogRateLimit(int linesPerSecond);

    void log(const QString& peer, const QString& text);
    void log(const QString& peer, std::string_view utf8Text);

    struct Decision {
        bool write = false;
        qint64 leftOutBefore = 0;  // lines left out since the last one written
    };
    // The decision for a line at `nowMs` on the limit's own clock.
    Decision admit(qint64 nowMs);

private:
    int linesPerSecond_;
    QElapsedTimer clock_;
    std::optional<qint64> windowStartMs_;  // the current second began here
    int usedInWindow_ = 0;
    qint64 leftOut_ = 0;
};

}  // namespace pairvane::emulator
