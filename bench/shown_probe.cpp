#include "bench/shown_probe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace pairvane::bench {
namespace {

// Peak resident memory as Linux counts it, e.g. "23456 kB"; "unknown" without /proc.
QByteArray peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed();
            }
        }
    }
    return "unknown";
}

}  // namespace

void reportWhenShown() {
    // A zero timer fires once the events queued by show() have been handled.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        std::printf("shown vmhwm=%s\n", peakMemory().constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

}  // namespace pairvane::bench
