/*
 * Launches the emulator as a child process, with its standard error sent to a file in a temporary
 * folder owned by this object, and reads its standard output line by line until a "listening on"
 * line gives the address and port. start and startLab only build the argument list; both go
 * through launch. launch refuses while a child still runs, so stop or kill must come between two
 * launches. The log helpers reread the standard error file on every call and pick out the lines
 * that belong to one address. The destructor calls stop.
 */
#include "tests/support/emulator_process.h"

#include "tests/support/end_with_parent.h"
#include "tests/support/test_temp_root.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace pairvane::testing {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;
// Each probe in waitUntilListening waits this long for a connection, then pauses kRetryPauseMs
// before the next try.
constexpr int kConnectAttemptMs = 500;
constexpr int kRetryPauseMs = 50;

QString logFileIn(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("emulator.log"));
}

}  // namespace

// The temporary folder is created from an XXXXXX template under testTempRoot, so each object gets
// its own folder and a default state file is removed along with it.
EmulatorProcess::EmulatorProcess(QString stateFile)
    : dir_(std::make_unique<QTemporaryDir>(testTempRoot() + QStringLiteral("/emulator-XXXXXX"))),
      process_(std::make_unique<QProcess>()),
      stateFile_(std::move(stateFile)) {
    // Killed with its test, not left listening for the next run to trip over.
    endWithThisProcess(*process_);
    if (stateFile_.isEmpty()) {
        // This only names the file inside dir_; nothing creates it here.
        stateFile_ = dir_->filePath(QStringLiteral("terminal-state.json"));
    }
}

EmulatorProcess::~EmulatorProcess() {
    stop();
}

QString EmulatorProcess::programPath() {
    return QStringLiteral(PAIRVANE_EMULATOR_PATH);
}

bool EmulatorProcess::start(const QString& listen, const QStringList& extraArgs) {
    return launch(
        QStringList{QStringLiteral("--listen"), listen, QStringLiteral("--state"), stateFile_} +
        extraArgs);
}

bool EmulatorProcess::startLab(const QString& range, const QStringList& extraArgs,
                               const QString& stateDir) {
    // labDir_ is set before launching so that labStateFile works afterwards; it keeps this value
    // even if the launch fails.
    labDir_ = stateDir.isEmpty() ? dir_->filePath(QStringLiteral("lab")) : stateDir;
    return launch(
        QStringList{QStringLiteral("--lab"), range, QStringLiteral("--state-dir"), labDir_} +
        extraArgs);
}

QString EmulatorProcess::labStateFile(const QString& address) const {
    return QDir(labDir_).filePath(QStringLiteral("terminal-%1.json").arg(address));
}

bool EmulatorProcess::launch(const QStringList& args) {
    // The previous run's address, port, error and cached log are cleared first, so a failed launch
    // leaves no stale values behind.
    errorText_.clear();
    log_.clear();
    address_.clear();
    port_ = 0;
    if (process_->state() != QProcess::NotRunning) {
        errorText_ = QStringLiteral("the emulator is already running");
        return false;
    }
    process_->setProgram(programPath());
    process_->setArguments(args);
    // The log goes to a file: a pipe that a blocked test does not drain would stall the emulator.
    process_->setStandardErrorFile(logFileIn(*dir_), QIODevice::Truncate);
    process_->start();
    // This fails when the program cannot be run at all, for example when it is missing at
    // programPath().
    if (!process_->waitForStarted(kStartTimeoutMs)) {
        errorText_ =
            QStringLiteral("%1 did not start: %2").arg(programPath(), process_->errorString());
        return false;
    }

    static const QRegularExpression listening(
        QStringLiteral(R"(^listening on (\d+\.\d+\.\d+\.\d+):(\d+)\s*$)"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (process_->canReadLine()) {
            const QString line = QString::fromUtf8(process_->readLine());
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                address_ = match.captured(1);
                port_ = match.captured(2).toInt();
                return true;
            }
            // Lines that do not match are skipped, and the next buffered line is read before any
            // wait.
            continue;
        }
        // Exit is checked only once no full line is left, so lines written just before the child
        // exited are still read.
        if (process_->state() == QProcess::NotRunning) {
            break;
        }
        // The wait is bounded by what is left of the deadline, and is never less than 1 ms.
        process_->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }

    const bool exited = process_->state() == QProcess::NotRunning;
    if (!exited) {
        // A child that never announced itself is killed so that it does not keep running behind a
        // failed start.
        process_->kill();
        process_->waitForFinished(kStopTimeoutMs);
    }
    // The child's standard error output is appended to the error so that the reason it failed
    // shows in the test output.
    const QString stderrText = log().trimmed();
    errorText_ = exited ? QStringLiteral("the emulator exited with status %1 before listening")
                              .arg(process_->exitCode())
                        : QStringLiteral(
                              "the emulator printed no \"listening on\" line within "
                              "%1 ms")
                              .arg(kStartTimeoutMs);
    if (!stderrText.isEmpty()) {
        errorText_ += QStringLiteral(": ") + stderrText;
    }
    return false;
}

void EmulatorProcess::stop() {
    // This does nothing when no child runs, so calling it after kill, or again from the
    // destructor, has no effect.
    if (process_->state() == QProcess::NotRunning) {
        return;
    }
    process_->terminate();
    if (!process_->waitForFinished(kStopTimeoutMs)) {
        process_->kill();
        process_->waitForFinished(kStopTimeoutMs);
    }
}

void EmulatorProcess::kill() {
    if (process_->state() == QProcess::NotRunning) {
        return;
    }
    process_->kill();
    process_->waitForFinished(kStopTimeoutMs);
}

bool EmulatorProcess::waitUntilListening(int timeoutMs) const {
    // This returns false without trying when no launch has reported an address and port.
    if (address_.isEmpty() || port_ == 0) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // do/while makes at least one attempt even when the timeout is 0. The last attempt can overrun
    // the timeout by up to about 550 ms.
    do {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address_), static_cast<quint16>(port_));
        if (probe.waitForConnected(kConnectAttemptMs)) {
            probe.abort();
            return true;
        }
        probe.abort();
        QThread::msleep(kRetryPauseMs);
    } while (!deadline.hasExpired());
    return false;
}

QString EmulatorProcess::log() {
    QFile file(logFileIn(*dir_));
    if (file.open(QIODevice::ReadOnly)) {
        // If the file cannot be opened, the text from the last successful read is returned.
        log_ = QString::fromUtf8(file.readAll());
    }
    return log_;
}

QString EmulatorProcess::logOf(const QString& address) {
    QStringList mine;
    const QString tag = u' ' + address + u' ';
    for (const QString& line : log().split(u'\n')) {
        // The peer or terminal field follows the time, the line's first field.
        if (line.indexOf(tag) == line.indexOf(u' ')) {
            mine.append(line);
        }
    }
    return mine.join(u'\n');
}

int EmulatorProcess::countIn(const QString& address, QLatin1StringView text) {
    // A line that contains text several times is counted several times.
    return static_cast<int>(logOf(address).count(text));
}

bool EmulatorProcess::leftEnabled(const QString& address) {
    const QString terminalLog = logOf(address);
    // lastIndexOf gives -1 when absent, so a log with only enables passes the first test; a log
    // with neither passes the second.
    return terminalLog.lastIndexOf(QLatin1String("terminal disabled")) <
               terminalLog.lastIndexOf(QLatin1String("terminal enabled")) ||
           !terminalLog.contains(QLatin1String("terminal disabled"));
}

}  // namespace pairvane::testing
