#include "event_log.h"

#include <QDateTime>

#include <cstdio>

namespace pairvane::emulator {

void logEvent(const QString& peer, const QString& text) {
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                             QLatin1Char(' ') + peer + QLatin1Char(' ') + text + QLatin1Char('\n'))
                                .toUtf8();
    // Flushed at once: tests and people watch the log while the emulator runs.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void logEvent(const QString& peer, std::string_view utf8Text) {
    logEvent(peer, QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())));
}

}  // namespace pairvane::emulator
