// A test binary killed with SIGKILL, which runs no destructor, leaves neither its emulator nor its
// temporary folder behind for the next run.

#include "tests/support/end_with_parent.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <signal.h>
#endif

namespace pairvane::testing {
namespace {

#ifdef Q_OS_LINUX
// Neither running nor a zombie waiting for whoever adopted it.
bool processGone(qint64 pid) {
    // A missing stat file means no process with this pid exists.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself contain spaces or ')', so the state letter is taken two
    // characters after the last ')'.
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.mid(afterName + 2, 1) == "Z";
}

// TMPDIR points the probe's test folder into tempBase, where this test can watch it being removed.
void startProbe(QProcess& probe, const QString& tempBase, const QStringList& args = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempBase);
    probe.setProcessEnvironment(environment);
    // This keeps the probe from outliving this test if the test itself dies.
    endWithThisProcess(probe);
    probe.start(QStringLiteral(PAIRVANE_KILLED_TEST_PROBE), args);
}

TEST(KilledTestBinary, LeavesNoEmulatorAndNoFolder) {
    QTemporaryDir tempBase;  // the probes' system temporary folder
    ASSERT_TRUE(tempBase.isValid());
    QProcess probe;
    startProbe(probe, tempBase.path());
    ASSERT_TRUE(probe.waitForStarted(10000));
    const QDeadlineTimer started(20000);
    // This waits for the probe's single line, its exit, or 20 s, whichever comes first.
    while (!probe.canReadLine() && probe.state() == QProcess::Running && !started.hasExpired()) {
        probe.waitForReadyRead(100);
    }
    const QStringList fields = QString::fromUtf8(probe.readLine()).trimmed().split(u' ');
    // The probe prints "emulator PID PORT FOLDER"; any other shape means it failed, and its
    // standard error explains why.
    ASSERT_EQ(fields.size(), 4) << probe.readAllStandardError().toStdString();
    const qint64 emulatorPid = fields[1].toLongLong();
    const quint16 port = static_cast<quint16>(fields[2].toUInt());
    const QString folder = fields[3];
    ASSERT_GT(emulatorPid, 0);
    ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();

    ::kill(static_cast<pid_t>(probe.processId()), SIGKILL);
    // waitForFinished collects the killed probe, so the emulator is orphaned from here on.
    ASSERT_TRUE(probe.waitForFinished(10000));

    const QDeadlineTimer deadline(10000);
    // The emulator receives SIGTERM when its parent dies, but it exits on its own time, so this
    // polls for it.
    while (!processGone(emulatorPid) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    EXPECT_TRUE(processGone(emulatorPid)) << "emulator " << emulatorPid << " still runs";
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The port must refuse connections once the emulator is gone.
    EXPECT_FALSE(client.waitForConnected(2000)) << "port " << port << " still accepts";

    // A killed process cannot clean up; the next test process to start does.
    ASSERT_TRUE(QDir(folder).exists());
    // A --sweep-only probe starts as a test process does, which removes stale test folders, and
    // then exits.
    QProcess next;
    startProbe(next, tempBase.path(), {QStringLiteral("--sweep-only")});
    ASSERT_TRUE(next.waitForFinished(20000));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString() << " is left";
    // An empty tempBase shows that the sweeping probe also removed its own folder when it exited.
    EXPECT_TRUE(QDir(tempBase.path()).isEmpty()) << "the next process left its own folder";
}
#endif

}  // namespace
}  // namespace pairvane::testing
