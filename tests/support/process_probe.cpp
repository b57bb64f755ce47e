/*
 * Reads the VmRSS line from /proc/PID/status and counts the entries of /proc/PID/fd. If either
 * cannot be read, or the build is not for Linux, the result is nullopt.
 */
#include "tests/support/process_probe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace pairvane::testing {

std::optional<ProcessFootprint> footprintOf(qint64 pid) {
#ifdef Q_OS_LINUX
    const QString root = QStringLiteral("/proc/%1").arg(pid);
    QFile status(root + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    static const QRegularExpression rss(QStringLiteral(R"(^VmRSS:\s+(\d+)\s+kB$)"),
                                        QRegularExpression::MultilineOption);
    const auto match = rss.match(QString::fromLatin1(status.readAll()));
    const QDir fds(root + QStringLiteral("/fd"));
    if (!match.hasMatch() || !fds.exists()) {
        return std::nullopt;
    }
    return ProcessFootprint{
        .openFds = static_cast<int>(
            fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()),
        .residentKb = match.captured(1).toLongLong(),
    };
#else
    Q_UNUSED(pid);
    return std::nullopt;
#endif
}

}  // namespace pairvane::testing
