/*
 * Helpers for timing runs of the pairvane-site program and checking what they produced. runSite
 * starts the program in a folder with its output sent to files there, polls /proc for its peak
 * memory while it runs, and returns the run or an error text. notAllDone reads the JSON report
 * such a run wrote and accepts it only when every expected terminal is done or unchanged.
 * writeInventory, stateFolder and raiseDescriptorLimit prepare what a run is given: its inventory
 * file, a folder for the lab's state, and a descriptor limit that the lab and the tool will
 * inherit when they start later.
 */
#include "bench/site_run.h"

#include "site/descriptor_limit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdint>

namespace pairvane::bench {
namespace {

// The 300 s limit that runSite names in its error text.
constexpr int kRunTimeoutMs = 300000;

// Reads the VmHWM line of /proc/<pid>/status, which is given in kB, and turns it into MB: "VmHWM:
// 20480 kB" gives 20. It returns 0 when the file cannot be opened, for example once the process
// has gone, or when no VmHWM line is found.
double peakOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

}  // namespace

// Its peak memory is seen by polling /proc while it runs.
std::variant<SiteRun, QString> runSite(const QString& program, const QString& dir,
                                       const QStringList& args, const QList<int>& okStatuses) {
    // Output goes to files rather than pipes, so nothing has to drain the pipes while the loop
    // below waits; the stdout file is read back after the run.
    QProcess site;
    site.setWorkingDirectory(dir);
    const QString outPath = QDir(dir).filePath(QStringLiteral("site-stdout.txt"));
    site.setStandardOutputFile(outPath);
    site.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("site-stderr.txt")));
    // The clock starts before start(), so the time includes the program's own start-up.
    QElapsedTimer clock;
    clock.start();
    site.start(program, args);
    if (!site.waitForStarted(10000)) {
        return QStringLiteral("%1 did not start: %2").arg(program, site.errorString());
    }
    SiteRun run;
    // Polls every 20 ms. std::max keeps the highest value read, so a 0 read after the process has
    // exited cannot lower the peak.
    while (!site.waitForFinished(20)) {
        run.peakMb = std::max(run.peakMb, peakOf(site.processId()));
        if (clock.elapsed() > kRunTimeoutMs) {
            site.kill();
            site.waitForFinished();
            return QStringLiteral("pairvane-site %1 took over %2 s")
                .arg(args.join(u' '))
                .arg(kRunTimeoutMs / 1000);
        }
    }
    // The time in seconds, from nanoseconds; it is taken before the output is read back.
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly)) {
        run.out = QString::fromUtf8(out.readAll());
    }
    // A crash, or an exit code outside okStatuses (by default only 0), is an error. Its text
    // carries the last 400 bytes of stderr.
    if (site.exitStatus() != QProcess::NormalExit || !okStatuses.contains(site.exitCode())) {
        QFile err(QDir(dir).filePath(QStringLiteral("site-stderr.txt")));
        err.open(QIODevice::ReadOnly);
        return QStringLiteral("pairvane-site %1 ended with status %2: %3")
            .arg(args.join(u' '))
            .arg(site.exitCode())
            .arg(QString::fromUtf8(err.readAll().right(400)));
    }
    return run;
}

// A missing or unparsable report gives an empty rows array. Both counts must match: with 256
// expected, 256 rows of which 250 are done gives "250 of 256 rows".
std::optional<QString> notAllDone(const QString& reportPath, int terminals) {
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("no report %1").arg(reportPath);
    }
    const QJsonArray rows =
        QJsonDocument::fromJson(file.readAll()).object().value(u"terminals").toArray();
    const auto done = std::count_if(rows.begin(), rows.end(), [](const QJsonValue& row) {
        const QString outcome = row.toObject().value(u"outcome").toString();
        return outcome == u"done" || outcome == u"unchanged";
    });
    if (rows.size() == terminals && done == terminals) {
        return std::nullopt;
    }
    return QStringLiteral("report %1: %2 of %3 rows done or unchanged, %4 expected")
        .arg(reportPath)
        .arg(done)
        .arg(rows.size())
        .arg(terminals);
}

// Row i is a master when i is even and a slave when i is odd: three addresses give master, slave,
// master.
QString writeInventory(const QString& dir, const QString& name, const QStringList& addresses) {
    QString text = QStringLiteral("address,role\n");
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        text +=
            addresses[i] + (i % 2 == 0 ? QStringLiteral(",master\n") : QStringLiteral(",slave\n"));
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

// The QTemporaryDir removes its folder when the returned pointer is destroyed. It falls back to
// the system's temporary folder when /dev/shm is absent or the folder there cannot be made.
std::unique_ptr<QTemporaryDir> stateFolder() {
    if (QDir(QStringLiteral("/dev/shm")).exists()) {
        auto dir =
            std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pairvane-bench-XXXXXX"));
        if (dir->isValid()) {
            return dir;
        }
    }
    return std::make_unique<QTemporaryDir>();
}

// Asks for four descriptors per terminal plus 256: 500 terminals need 2256. It reports a problem
// only when a limit came back and it is below that; when site::raiseDescriptorLimit returns
// nothing, no problem is reported.
std::optional<QString> raiseDescriptorLimit(int terminals) {
    // The labs and the tool inherit the limit; the tool's own raise is the one used here.
    const auto needed = static_cast<std::uint64_t>(4 * terminals + 256);
    const auto limit = site::raiseDescriptorLimit(needed);
    if (limit && *limit < needed) {
        return QStringLiteral("%1 terminals need about %2 descriptors; the limit is %3")
            .arg(terminals)
            .arg(needed)
            .arg(*limit);
    }
    return std::nullopt;
}

}  // namespace pairvane::bench
