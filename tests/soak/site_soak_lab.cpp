/*
 * Starts one emulator process for 64 terminals with groups of faults, and follows its event log.
 * The constructor builds the command line, the fault plan and the ignored options per terminal.
 * start launches the process, sends its standard error to a log file, and waits for a "listening
 * on" line on standard output before opening that file. readLog then reads what the file gained,
 * keeping a trailing partial line for the next call, and tracks which terminals are disabled and
 * whether the log has gaps. stop, which the destructor also calls, ends the process.
 */
#include "tests/soak/site_soak_lab.h"

#include "tests/support/emulator_process.h"
#include "tests/support/end_with_parent.h"

#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>

namespace pairvane::testing::soak {
namespace {

constexpr int kTerminals = 64;
// Bounds both the wait for the process to start and the wait for its "listening on" line.
constexpr int kStartTimeoutMs = 20000;

QString address(int host) {
    return QStringLiteral("127.78.6.%1").arg(host);
}

// "--FLAG COMMAND:N" for every `every`th request from the `first`th on, up to `last`.
QString everyNth(const QString& flag, const QString& command, int first, int every, int last) {
    // One argument of the command line holds at most 128 KiB on Linux: 2,000 faults of a kind
    // (about 56 KB) outlast the longest soak at the rate its terminals see requests.
    constexpr int kMostFaults = 2000;
    // Caps the count at 2000 flags: with first 5 and every 37, `last` is at most 5 + 37 * 1999 =
    // 73968.
    last = std::min(last, first + every * (kMostFaults - 1));
    QStringList flags;
    // With first 5, every 37 and last 100, this yields --drop-at WRITE_OPTION:5, :42 and :79.
    for (int n = first; n <= last; n += every) {
        flags.append(QStringLiteral("--%1 %2:%3").arg(flag, command).arg(n));
    }
    return flags.join(u' ');
}

// One host range (inclusive), the emulator flags for it, a line for the plan, and the options
// those hosts acknowledge but never store.
struct FaultGroup {
    int first;
    int last;
    QString flags;
    QString why;
    QStringList ignored;
};

}  // namespace

SoakLab::SoakLab(QString folder, int requestsPerTerminal) : folder_(std::move(folder)) {
    for (int host = 1; host <= kTerminals; ++host) {
        addresses_.append(address(host));
    }
    // A floor of 100, so even a short soak plans some counted faults.
    const int last = std::max(requestsPerTerminal, 100);
    // Hosts 1 to 32 have no fault. The counted faults come often enough that most runs meet one
    // and rarely enough that most terminals' runs end.
    const std::vector<FaultGroup> groups{
        {33, 40, QStringLiteral("--delay-ms 40"), QStringLiteral("every reply 40 ms late"), {}},
        {41,
         44,
         QStringLiteral("--reject-write AntiPassbackOn"),
         QStringLiteral("AntiPassbackOn refused"),
         {}},
        {45,
         48,
         QStringLiteral("--store-other ExtWiegandInFmt"),
         QStringLiteral("ExtWiegandInFmt acknowledged, never stored"),
         {QStringLiteral("ExtWiegandInFmt")}},
        {49,
         52,
         everyNth(QStringLiteral("drop-at"), QStringLiteral("WRITE_OPTION"), 5, 37, last),
         QStringLiteral("connection dropped at every 37th write"),
         {}},
        {53,
         54,
         everyNth(QStringLiteral("drop-at"), QStringLiteral("SET_ENABLED"), 2, 11, last),
         QStringLiteral("connection dropped at every 11th disable or enable"),
         {}},
        {55,
         56,
         everyNth(QStringLiteral("stall-at"), QStringLiteral("READ_OPTION"), 30, 400, last),
         QStringLiteral("every 400th read left unanswered"),
         {}},
        {57,
         60,
         everyNth(QStringLiteral("drop-at"), QStringLiteral("READ_OPTION"), 17, 61, last),
         QStringLiteral("connection dropped at every 61st read"),
         {}},
        {61, 62, QStringLiteral("--busy"), QStringLiteral("always busy"), {}},
    };
    // The whole range is served by this one process, with state files under stateDir().
    arguments_ = QStringList{QStringLiteral("--lab"), address(1) + u'-' + address(kTerminals),
                             QStringLiteral("--state-dir"), stateDir()};
    plan_.append(QStringLiteral("%1-%2: no fault").arg(address(1), address(32)));
    for (const FaultGroup& group : groups) {
        // Each group's flags travel as a single argument after --faults-at, in the form
        // FIRST-LAST=FLAGS.
        arguments_ << QStringLiteral("--faults-at")
                   << QStringLiteral("%1-%2=%3")
                          .arg(address(group.first), address(group.last), group.flags);
        plan_.append(
            QStringLiteral("%1-%2: %3").arg(address(group.first), address(group.last), group.why));
        // Only hosts in a group get an entry; callers using value() see an empty list for hosts 1
        // to 32, 63 and 64.
        for (int host = group.first; host <= group.last; ++host) {
            ignored_.insert(address(host), group.ignored);
        }
    }
    plan_.append(QStringLiteral("%1-%2: no fault").arg(address(63), address(kTerminals)));
}

SoakLab::~SoakLab() {
    stop();
}

QString SoakLab::stateDir() const {
    return QDir(folder_).filePath(QStringLiteral("lab"));
}

bool SoakLab::start(QString* problem) {
    const QString logPath = QDir(folder_).filePath(QStringLiteral("emulator.log"));
    process_.setProgram(EmulatorProcess::programPath());
    process_.setArguments(arguments_);
    // A file, not a pipe: the log must never wait for this process to read it.
    process_.setStandardErrorFile(logPath, QIODevice::Truncate);
    endWithThisProcess(process_);
    process_.start();
    // Only standard error goes to the file; standard output stays a pipe, which the loop below
    // reads.
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        *problem = QStringLiteral("the lab did not start: ") + process_.errorString();
        return false;
    }
    log_.setFileName(logPath);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Stops early if the process exits, and then falls through to the failure message.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (process_.canReadLine()) {
            // Any other line on standard output is skipped.
            if (!process_.readLine().startsWith("listening on")) {
                continue;
            }
            // The log is opened only here, so readLog before a successful start reads nothing from
            // it.
            if (!log_.open(QIODevice::ReadOnly)) {
                *problem = QStringLiteral("%1: %2").arg(logPath, log_.errorString());
                return false;
            }
            return true;
        }
        // Waits up to 100 ms for more output, keeping the loop from spinning.
        process_.waitForReadyRead(100);
    }
    // On failure, the last 2000 bytes of the log go into `problem` to show why it did not listen.
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    *problem = QStringLiteral("the lab did not listen within %1 s: %2")
                   .arg(kStartTimeoutMs / 1000)
                   .arg(QString::fromUtf8(log.readAll().right(2000)));
    return false;
}

void SoakLab::stop() {
    // Returns at once when the process is not running, so the destructor after an explicit stop
    // does nothing.
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    // Gives 5 s after the termination request before killing, then waits up to 5 s more.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void SoakLab::readLog() {
    // Standard output says "listening on" again after each restart; nobody needs it.
    process_.readAllStandardOutput();
    // Joins the previous call's partial line with the new text and keeps only whole lines. For
    // example, "abc" plus "def\nghi" gives "abcdef\n" to parse and "ghi" kept; with no newline,
    // lastIndexOf is -1, so everything is kept and nothing is parsed.
    QByteArray text = partialLine_ + log_.readAll();
    const qsizetype end = text.lastIndexOf('\n');
    partialLine_ = text.mid(end + 1);
    text.truncate(end + 1);
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // Counts every non-empty whole line, including those too short to parse; settle uses the
        // count to detect quiet.
        ++lines_;
        // "TIME TERMINAL PEER TEXT"
        const QList<QByteArray> fields = line.split(' ');
        if (line.contains("left out of the log") || line.contains("dropped from the log") ||
            line.contains("lines dropped")) {
            // Sticky: once set, it is never cleared for the life of the lab.
            gaps_ = true;
        }
        if (fields.size() < 4) {
            continue;
        }
        // The second space-separated field names the terminal.
        const QString terminal = QString::fromLatin1(fields[1]);
        // The latest disable or enable for a terminal decides whether it is in the set.
        if (line.endsWith(" terminal disabled")) {
            disabled_.insert(terminal);
        } else if (line.endsWith(" terminal enabled")) {
            disabled_.remove(terminal);
        }
    }
}

QStringList SoakLab::disabledTerminals() const {
    // Sorted so that messages list the terminals in a stable order.
    QStringList list(disabled_.begin(), disabled_.end());
    list.sort();
    return list;
}

}  // namespace pairvane::testing::soak
