// The site tool's soak: a lab of 64 terminals with mixed faults, apply and restore in turn, each
// restore taking the backup of the apply before it, with pairvane-site killed outright (SIGKILL) at
// random moments. After every run the terminals' state files are held to what the run says
// (site_soak_checks.h) and no terminal may stay disabled; at the end every backup file the runs
// left, cut short or not, must be accepted by restore, and neither the emulator's memory nor the
// tool's may have grown.
//
// SOAK_SITE_SECONDS sets how long it loops (default 30 minutes); SOAK_SITE_SEED repeats the
// random kills of an earlier run (the seed is printed).

#include "configuration/role_profile.h"
#include "tests/soak/site_soak_checks.h"
#include "tests/soak/site_soak_lab.h"
#include "tests/support/end_with_parent.h"
#include "tests/support/process_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>

namespace pairvane::testing::soak {
namespace {

// Thirty minutes, used when SOAK_SITE_SECONDS is unset or not a positive number.
constexpr int kDefaultSeconds = 30 * 60;
constexpr int kMaxRuns = 100000;
// The chance, in percent, that a run started while time remains is given a kill time.
constexpr int kKillPercent = 40;
// Longer than any run can take: the link's budgets are a few seconds per terminal.
constexpr int kRunTimeoutMs = 120000;
// How long settle waits after each run, and the figure quoted when a terminal stays disabled.
constexpr int kSettleMs = 5000;
// How long the log must gain no line before the lab counts as quiet.
constexpr int kQuietMs = 200;
// The allowed rise between the first and last quarter means, for the emulator and for the tool
// alike.
constexpr qint64 kAllowedGrowthKb = 2048;
// How many problems are printed; the loop also stops once ten times as many have gathered.
constexpr int kProblemsShown = 40;

int soakSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("SOAK_SITE_SECONDS", &ok);
    // Zero, negative or unparsable values fall back to the default.
    return ok && seconds > 0 ? seconds : kDefaultSeconds;
}

quint32 soakSeed() {
    bool ok = false;
    // The parsed int is cast to quint32, so the printed seed given back in SOAK_SITE_SEED repeats
    // the same random sequence.
    const auto seed = static_cast<quint32>(qEnvironmentVariableIntValue("SOAK_SITE_SEED", &ok));
    return ok ? seed : QRandomGenerator::system()->generate();
}

// One run's result: `killed` when the kill time came first, `hung` when kRunTimeoutMs passed, and
// -1 as the exit code when the process did not exit normally.
struct ToolRun {
    bool killed = false;
    bool hung = false;
    int exitCode = -1;
    qint64 ms = 0;
    qint64 peakKb = 0;
    QString standardError;
};

// Reads VmHWM, the peak resident size, from the process's status file. For example, "VmHWM:
// 1234 kB" gives 1234; it returns 0 once the process is gone or the line is missing.
qint64 peakKbOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toLongLong();
        }
    }
    return 0;
}

// Runs pairvane-site, killing it with SIGKILL after `killAfterMs` if it still runs then.
ToolRun runTool(const QString& dir, const QStringList& args, std::optional<int> killAfterMs) {
    QProcess tool;
    tool.setWorkingDirectory(dir);
    tool.setStandardOutputFile(QProcess::nullDevice());
    const QString errPath = QDir(dir).filePath(QStringLiteral("site-stderr.txt"));
    tool.setStandardErrorFile(errPath, QIODevice::Truncate);
    endWithThisProcess(tool);
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(PAIRVANE_SITE_PATH), args);
    ToolRun run;
    // A tool that fails to start returns with neither flag set and exit code -1, which step
    // reports as a bad exit status.
    if (!tool.waitForStarted(10000)) {
        run.standardError = tool.errorString();
        return run;
    }
    // Polls every 5 ms and samples peak memory on each pass, so a run over within the first 5 ms
    // records 0.
    while (!tool.waitForFinished(5)) {
        run.peakKb = std::max(run.peakKb, peakKbOf(tool.processId()));
        // The planned kill is checked before the hang limit, so a killed run is never counted as
        // hung.
        if (killAfterMs && clock.elapsed() >= *killAfterMs) {
            tool.kill();
            tool.waitForFinished(5000);
            run.killed = true;
            break;
        }
        if (clock.elapsed() > kRunTimeoutMs) {
            tool.kill();
            tool.waitForFinished(5000);
            run.hung = true;
            break;
        }
    }
    run.ms = clock.elapsed();
    // Both kills here end in a crash exit, so a killed or hung run reports -1.
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    QFile err(errPath);
    if (err.open(QIODevice::ReadOnly)) {
        // Keeps only the last 600 bytes of standard error for messages.
        run.standardError = QString::fromUtf8(err.readAll().right(600));
    }
    return run;
}

QString writeInventory(const QString& path, const QStringList& addresses, bool firstIsMaster) {
    QString text = QStringLiteral("address,role\n");
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // With `firstIsMaster` true, indexes 0, 2, 4… are masters; with false, indexes 1, 3, 5…
        // are, so the two inventories swap every role.
        const bool master = (i % 2 == 0) == firstIsMaster;
        text += addresses[i] + (master ? QStringLiteral(",master\n") : QStringLiteral(",slave\n"));
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

// What an apply of that inventory means to write: each terminal its role's profile.
SiteState profilesOf(const QStringList& addresses, bool firstIsMaster) {
    SiteState meant;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // Uses the same parity as writeInventory, so `meant` matches the inventory that the apply
        // is given.
        const bool master = (i % 2 == 0) == firstIsMaster;
        Options options;
        for (const auto& [name, value] : roleProfile(master ? Role::Master : Role::Slave)) {
            options.insert(name, value);
        }
        meant.insert(addresses[i], options);
    }
    return meant;
}

// The mean of a quarter of the samples: the first or the last.
qint64 quarterMean(const std::vector<qint64>& samples, bool last) {
    // With 10 samples the quarter is 2, so `last` averages samples 8 and 9; fewer than 8 samples
    // still use one, and an empty vector gives 0.
    const std::size_t quarter = std::max<std::size_t>(samples.size() / 4, 1);
    if (samples.empty()) {
        return 0;
    }
    const auto begin =
        last ? samples.end() - static_cast<std::ptrdiff_t>(quarter) : samples.begin();
    return std::accumulate(begin, begin + static_cast<std::ptrdiff_t>(quarter), qint64{0}) /
           static_cast<qint64>(quarter);
}

// Drives the soak: an alternating sequence of applies and restores against one lab, with checks
// after each run, checks of every backup at the end, and a summary with the test's expectations.
class SiteSoak {
public:
    SiteSoak(const QString& folder, int seconds, quint32 seed)
        : folder_(folder),
          seconds_(seconds),
          random_(seed),
          lab_(QDir(folder).filePath(QStringLiteral("lab-files")), seconds * 40) {
        // Both folders exist before run() starts the lab and writes its log there.
        QDir(folder).mkpath(QStringLiteral("lab-files"));
        QDir(folder).mkpath(QStringLiteral("runs"));
    }

    void run() {
        QString startProblem;
        ASSERT_TRUE(lab_.start(&startProblem)) << startProblem.toStdString();
        for (const QString& line : lab_.faultPlan()) {
            std::cout << "  lab " << line.toStdString() << '\n';
        }
        const QStringList addresses = lab_.addresses();
        // Two inventories with opposite roles, so successive applies change every terminal.
        inventories_[0] = writeInventory(path(QStringLiteral("site-a.csv")), addresses, true);
        inventories_[1] = writeInventory(path(QStringLiteral("site-b.csv")), addresses, false);

        QElapsedTimer clock;
        clock.start();
        bool lastCompleted = false;
        // Loops for the time given, then until a run completes: the last word is a completed run.
        while (runs_ < kMaxRuns && lab_.running() &&
               (clock.elapsed() < qint64{seconds_} * 1000 || !lastCompleted) &&
               problems_.size() < 10 * kProblemsShown) {
            // Once time is up, kills stop, so the loop ends at the first completed run; it also
            // ends at kMaxRuns, when the lab exits, or at 400 problems.
            lastCompleted = step(/*mayKill=*/clock.elapsed() < qint64{seconds_} * 1000);
        }
        lab_.readLog();
        const qint64 soakMs = clock.elapsed();
        if (!lab_.running()) {
            problem(QStringLiteral("the lab exited during the soak"));
        }
        // The lab is stopped before checkEveryBackup, so those restores run with no terminal
        // reachable.
        lab_.stop();
        checkEveryBackup();
        report(soakMs);
    }

private:
    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    QString runPath(const QString& name) const {
        return QDir(folder_).filePath(QStringLiteral("runs/") + name);
    }

    void problem(const QString& text) { problems_.append(text); }

    // One run of the tool; true when it completed.
    bool step(bool mayKill) {
        ++runs_;
        // A restore follows each apply and takes that apply's backup, so runs alternate apply,
        // restore, apply…
        const bool restore = pendingBackup_.has_value();
        QStringList problems;
        const SiteState before = readSiteState(lab_.stateDir(), lab_.addresses(), &problems);
        const QString reportPath = runPath(QStringLiteral("report-%1.json").arg(runs_));
        const QString backupPath = runPath(QStringLiteral("backup-%1.json").arg(runs_));
        QStringList args;
        SiteState meant;
        QString restoredBackup;
        int entries = 0;
        if (restore) {
            restoredBackup = pendingBackup_->first;
            meant = pendingBackup_->second;
            pendingBackup_.reset();
            // The run number is given back, and the result of the run before is returned
            // unchanged, so the loop's end condition stays as it was; the next step is an apply.
            if (!QFile::exists(restoredBackup)) {
                ++backupsNeverMade_;  // killed before it made its backup: nothing was written
                --runs_;
                return lastRunCompleted_;
            }
            // Counted from the file as it stands before the restore runs; the restore writes its
            // own backup to `backupPath`.
            entries = completeBackupEntries(restoredBackup);
            args = QStringList{QStringLiteral("restore"), restoredBackup};
        } else {
            // Alternates between the two inventories across applies.
            const int which = applies_++ % 2;
            meant = profilesOf(lab_.addresses(), which == 0);
            args = QStringList{QStringLiteral("apply"), inventories_[which]};
        }
        args << QStringLiteral("--report") << reportPath << QStringLiteral("--backup")
             << backupPath;

        std::optional<int> killAfter;
        if (mayKill && static_cast<int>(random_.bounded(100)) < kKillPercent) {
            // Anywhere in a typical run, its start included.
            killAfter =
                static_cast<int>(random_.bounded(std::max<quint32>(typicalMs_ * 3 / 2, 200)));
        }
        const ToolRun run = runTool(path(QStringLiteral("runs")), args, killAfter);
        const QString name = QStringLiteral("run %1 (%2)").arg(runs_).arg(args.front());
        if (run.hung) {
            problem(name + QStringLiteral(": still running after %1 s").arg(kRunTimeoutMs / 1000));
        }
        // Lets a killed run's last requests finish before the state after the run is read.
        settle();
        checkNoneDisabled(name);
        const SiteState after = readSiteState(lab_.stateDir(), lab_.addresses(), &problems);
        for (const QString& text : problems) {
            problem(name + QStringLiteral(": ") + text);
        }
        // One emulator sample per step, killed runs included; it is zero when no footprint is
        // returned.
        emulatorKb_.push_back(
            footprintOf(lab_.processId()).value_or(ProcessFootprint{}).residentKb);
        // Backups made by restores are listed too, so every backup gets the final check.
        if (QFile::exists(backupPath)) {
            backups_.append(backupPath);
        }
        if (!restore) {
            // Set after killed applies too; if the backup was never written, the next step notices
            // and skips the restore.
            pendingBackup_ = std::pair{backupPath, before};
        }

        // A killed run leaves no report to trust, so only the looser old-or-meant check applies.
        if (run.killed) {
            ++kills_;
            std::cout << "  " << name.toStdString() << ": killed after " << run.ms << " ms"
                      << std::endl;
            for (const QString& text :
                 checkKilledRun(before, after, meant, lab_.ignoredOptions())) {
                problem(name + QStringLiteral(", killed after %1 ms: ").arg(run.ms) + text);
            }
            lastRunCompleted_ = false;
            return false;
        }
        // A moving average over completed runs with weight one quarter: 1000 and a 2000 ms run
        // give (3000 + 2000) / 4 = 1250.
        typicalMs_ = static_cast<quint32>((typicalMs_ * 3 + run.ms) / 4);
        ++completed_;
        // Status 3 with no complete entry is accepted for a restore, and nothing further is
        // checked.
        if (restore && run.exitCode == 3 && entries == 0) {
            ++emptyBackups_;  // cut before its first entry: restore says so and does nothing
            lastRunCompleted_ = true;
            return true;
        }
        // Only statuses 0 and 1 go on to the report checks; anything else, including -1 after a
        // hang, is a problem.
        if (run.exitCode != 0 && run.exitCode != 1) {
            problem(
                name +
                QStringLiteral(": exit status %1: %2").arg(run.exitCode).arg(run.standardError));
            lastRunCompleted_ = true;
            return true;
        }
        if (restore) {
            ++restoredOnLab_;
        } else {
            // Only applies that reach this point feed the tool memory trend.
            toolPeakKb_.push_back(run.peakKb);
        }
        QString reportProblem;
        const auto rows = readReport(reportPath, &reportProblem);
        if (!rows) {
            problem(name + QStringLiteral(": ") + reportProblem);
        } else {
            // Counts the terminals that had state before the run, whatever the report lists.
            terminalsChecked_ += static_cast<int>(before.size());
            // A QMap, so the outcome counts print in key order.
            QMap<QString, int> outcomes;
            for (const ReportRow& row : *rows) {
                ++outcomes[row.outcome];
                done_ += row.outcome == u"done" ? 1 : 0;
            }
            QStringList counts;
            for (auto it = outcomes.begin(); it != outcomes.end(); ++it) {
                counts.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
            }
            std::cout << "  " << name.toStdString() << ": " << run.ms << " ms, status "
                      << run.exitCode << ": " << counts.join(QStringLiteral(", ")).toStdString()
                      << std::endl;
            for (const QString& text :
                 checkCompletedRun(before, after, *rows, meant, lab_.ignoredOptions())) {
                problem(name + QStringLiteral(": ") + text);
            }
        }
        lastRunCompleted_ = true;
        return true;
    }

    // Waits until the lab has ended every link the run left (no terminal disabled) and its log
    // has been quiet for a moment: a killed run's last requests are still being handled.
    void settle() {
        QElapsedTimer waited;
        waited.start();
        QElapsedTimer quiet;
        quiet.start();
        // Starts at -1, so the first read always restarts the quiet timer.
        qint64 lines = -1;
        while (waited.elapsed() < kSettleMs) {
            lab_.readLog();
            if (lab_.logLines() != lines) {
                lines = lab_.logLines();
                quiet.restart();
            }
            // Both conditions must hold together; after kSettleMs it simply returns and leaves the
            // verdict to checkNoneDisabled.
            if (lab_.disabledTerminals().isEmpty() && quiet.elapsed() >= kQuietMs) {
                return;
            }
            QThread::msleep(20);
        }
    }

    void checkNoneDisabled(const QString& name) {
        const QStringList disabled = lab_.disabledTerminals();
        if (!disabled.isEmpty()) {
            // With gaps in the log, a terminal's enable may have gone unlogged, so a disabled
            // terminal is counted as undecided, not as a problem.
            if (lab_.logHasGaps()) {
                ++undecided_;
            } else {
                problem(name + QStringLiteral(": left disabled %1 s after the run: %2")
                                   .arg(kSettleMs / 1000)
                                   .arg(disabled.join(QStringLiteral(", "))));
            }
        }
    }

    // Every backup the runs left, restored or not on the lab, is read by restore with the lab
    // gone: accepted (each entry a row, unreachable), or refused only when it holds no entry.
    void checkEveryBackup() {
        // A scratch folder under the soak folder for these restores' reports and backups.
        QTemporaryDir scratch(path(QStringLiteral("check-XXXXXX")));
        int index = 0;
        for (const QString& backup : backups_) {
            ++index;
            const QString reportPath =
                scratch.filePath(QStringLiteral("report-%1.json").arg(index));
            const int entries = completeBackupEntries(backup);
            const ToolRun run =
                runTool(scratch.path(),
                        {QStringLiteral("restore"), backup, QStringLiteral("--report"), reportPath,
                         QStringLiteral("--backup"),
                         scratch.filePath(QStringLiteral("b-%1.json").arg(index))},
                        std::nullopt);
            // The same empty-backup rule as during the soak.
            if (run.exitCode == 3 && entries == 0) {
                ++emptyAtEnd_;
                continue;
            }
            if (run.exitCode != 0 && run.exitCode != 1) {
                problem(QStringLiteral("restore refused %1 (%2 complete entries): status %3: %4")
                            .arg(backup)
                            .arg(entries)
                            .arg(run.exitCode)
                            .arg(run.standardError));
                continue;
            }
            QString reportProblem;
            const auto rows = readReport(reportPath, &reportProblem);
            if (!rows) {
                problem(QStringLiteral("restore of %1: %2").arg(backup, reportProblem));
            } else if (entries > 0 && static_cast<int>(rows->size()) != entries) {
                problem(QStringLiteral("restore of %1 has %2 rows for %3 complete entries")
                            .arg(backup)
                            .arg(rows->size())
                            .arg(entries));
            } else {
                ++readAtEnd_;
            }
        }
    }

    void report(qint64 soakMs) {
        // The first and last quarter means stand for the start and end of the soak, so a steady
        // rise shows as growth.
        const qint64 emulatorFirst = quarterMean(emulatorKb_, false);
        const qint64 emulatorLast = quarterMean(emulatorKb_, true);
        const qint64 toolFirst = quarterMean(toolPeakKb_, false);
        const qint64 toolLast = quarterMean(toolPeakKb_, true);
        std::cout << "site soak: " << soakMs / 1000 << " s, " << runs_ << " runs (" << completed_
                  << " completed, " << kills_ << " killed with SIGKILL), " << terminalsChecked_
                  << " terminal states checked after completed runs (" << done_
                  << " reported done), 64 after each killed one\n"
                  << "  backups: " << backups_.size() << " made, " << restoredOnLab_
                  << " restored on the lab, " << readAtEnd_ << " accepted by restore at the end, "
                  << emptyBackups_ + emptyAtEnd_ << " held no complete entry, " << backupsNeverMade_
                  << " never made (killed first)\n"
                  << "  no terminal left disabled after any run"
                  << (undecided_ > 0 ? " (undecided after some: the log left lines out)" : "")
                  << "; emulator log " << lab_.logLines() << " lines\n"
                  << "  emulator resident memory, mean of the first and last quarter of runs: "
                  << emulatorFirst << " kB, " << emulatorLast << " kB\n"
                  << "  tool peak memory of completed applies, first and last quarter: "
                  << toolFirst << " kB, " << toolLast << " kB\n";
        for (const QString& text : problems_.mid(0, kProblemsShown)) {
            std::cout << "  PROBLEM " << text.toStdString() << '\n';
        }
        // Fails on any problem, and points to the printed ones.
        EXPECT_TRUE(problems_.isEmpty()) << problems_.size() << " problems; the first "
                                         << kProblemsShown << " are printed above";
        // A soak in which nothing was ever written proves nothing.
        EXPECT_GT(done_, 0);
        // Growth is measured between the quarter means, not between single samples.
        EXPECT_LT(emulatorLast - emulatorFirst, kAllowedGrowthKb);
        EXPECT_LT(toolLast - toolFirst, kAllowedGrowthKb);
    }

    QString folder_;
    int seconds_;
    QRandomGenerator random_;
    SoakLab lab_;
    QString inventories_[2];
    // The last apply's backup and the terminals' state before that apply: what restoring it means.
    std::optional<std::pair<QString, SiteState>> pendingBackup_;
    QStringList backups_;
    QStringList problems_;
    std::vector<qint64> emulatorKb_;
    std::vector<qint64> toolPeakKb_;
    // The starting guess for kill times before any run has completed.
    quint32 typicalMs_ = 1000;
    int runs_ = 0;
    int applies_ = 0;
    int completed_ = 0;
    int kills_ = 0;
    int terminalsChecked_ = 0;
    int done_ = 0;  // report rows done, over the completed runs
    int restoredOnLab_ = 0;
    int readAtEnd_ = 0;
    int emptyBackups_ = 0;
    int emptyAtEnd_ = 0;
    int backupsNeverMade_ = 0;
    int undecided_ = 0;
    // What step returns when it skips a restore, so the loop's end condition does not change.
    bool lastRunCompleted_ = false;
};

// The whole soak runs in one temporary folder, removed when the test ends.
TEST(SiteSoak, KilledAndCompletedRunsLeaveEveryTerminalAsReportedAndEveryBackupRestorable) {
#ifndef Q_OS_LINUX
    // Skipped off Linux, since the tool is killed with SIGKILL and memory is read from /proc.
    GTEST_SKIP() << "the tool is killed with SIGKILL and memory is read from /proc";
#else
    const int seconds = soakSeconds();
    const quint32 seed = soakSeed();
    std::cout << "site soak: " << seconds << " s, seed " << seed
              << " (SOAK_SITE_SECONDS, SOAK_SITE_SEED)\n";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SiteSoak soak(folder.path(), seconds, seed);
    soak.run();
#endif
}

}  // namespace
}  // namespace pairvane::testing::soak
