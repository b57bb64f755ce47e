#include "event_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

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
    QByteArray line = timestamp() + ' ' + peer.toUtf8() + ' ';
    line.append(utf8Text).append('\n');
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

}  // namespace pairvane::emulator
