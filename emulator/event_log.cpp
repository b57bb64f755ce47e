#include "emulator/event_log.h"

#include "configuration/terminal_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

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

void writeLine(const QString& peer, QByteArrayView utf8Text) {
    QByteArray line = timestamp() + ' ' + shownAsOneLineUtf8(peer.toUtf8()) + ' ';
    line.append(shownAsOneLineUtf8(utf8Text)).append('\n');
    // Flushed at once: tests and people watch the log while the emulator runs.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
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
