// What pairvane-site checks before anything runs, run for real: a report or --out file that could
// not be written, and an inventory or range address that names no one host, end the run with
// status 3 and a message naming the path or the address, before any terminal is dialled.

#include "site/tests/site_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pairvane::site {
namespace {

using pairvane::testing::siteChecksAddress;
using testing::runSite;
using testing::SiteOutput;

// A file that is missing or cannot be opened reads as empty bytes rather than failing the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper, so the calling test goes on after a
// failed write.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

struct BadOutput {
    const char* name;
    const char* path;  // in the working folder
};

TEST(UpFrontChecks, AnOutputThatCannotBeWrittenRunsNothing) {
    // The lab serves this one address only, so any connection a run makes lands on this terminal
    // and in its log.
    const QString address = siteChecksAddress(20);
    pairvane::testing::EmulatorProcess lab;
    ASSERT_TRUE(lab.startLab(address + u'-' + address)) << lab.errorText().toStdString();
    QTemporaryDir work;
    const QString inventory = work.filePath(QStringLiteral("site.csv"));
    writeFile(inventory, (QStringLiteral("address,role\n%1,slave\n").arg(address)).toUtf8());
    // A real backup of this terminal for restore to start from; the terminal is written once.
    const QString backup = work.filePath(QStringLiteral("before.json"));
    // This apply must succeed: it writes the backup that the restore runs below start from, and it
    // is the one connection allowed before the refused runs.
    const SiteOutput first = runSite(
        work.path(), {QStringLiteral("apply"), inventory, QStringLiteral("--backup"), backup});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // Existing folders named like report files, so that opening these paths as files fails.
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("folder.json")));
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("folder.csv")));

    // The terminal's saved state and its log as they stand before the refused runs; both are
    // compared at the end to show that no refused run reached the terminal.
    const QByteArray stateBefore = readAll(lab.labStateFile(address));
    const QString logBefore = lab.log();
    ASSERT_TRUE(logBefore.contains(QStringLiteral("connection opened")));

    std::vector<BadOutput> bad{{"Folder", "folder.json"},
                               {"MissingFolder", "nowhere/report.json"},
                               {"FileAsFolder", "site.csv/report.csv"}};
#ifdef Q_OS_UNIX
    // Permissions bind everyone but root, who writes anywhere.
    const bool root = geteuid() == 0;
    // Only for a non-root user, since mode 0555 does not stop root from writing into the folder.
    if (!root) {
        ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("locked")));
        ASSERT_EQ(chmod(qPrintable(work.filePath(QStringLiteral("locked"))), 0555), 0);
        bad.push_back({"UnwritableFolder", "locked/report.json"});
    }
#endif
    int runs = 0;
    for (const BadOutput& row : bad) {
        const QString reportPath = QString::fromLatin1(row.path);
        // Every run must be refused before a backup is begun, so this one path, shared by all
        // runs, must never come to exist.
        const QString fresh = work.filePath(QStringLiteral("fresh-backup.json"));
        // Each bad report path goes to plan, apply and restore, so each command's up-front check
        // is covered.
        const std::vector<QStringList> commands{
            {QStringLiteral("plan"), inventory},
            {QStringLiteral("apply"), inventory, QStringLiteral("--backup"), fresh},
            {QStringLiteral("restore"), backup, QStringLiteral("--backup"), fresh},
        };
        // Taken by value, so that appending --report leaves the listed commands untouched for the
        // next row.
        for (QStringList args : commands) {
            args << QStringLiteral("--report") << reportPath;
            const SiteOutput run = runSite(work.path(), args);
            ++runs;
            const QString err = QString::fromUtf8(run.err);
            EXPECT_EQ(run.exitCode, 3)
                << row.name << ' ' << args.front().toStdString() << ": " << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("--report ") + reportPath + u':'))
                << row.name << ": " << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("nothing was done"))) << err.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << row.name << ": " << run.out.toStdString();
            EXPECT_FALSE(QFile::exists(fresh)) << row.name << ": a backup was begun";
        }
    }
    // discover writes its file through --out rather than --report, and is checked with a folder
    // and a missing folder.
    for (const char* out : {"folder.csv", "nowhere/found.csv"}) {
        const SiteOutput run =
            runSite(work.path(), {QStringLiteral("discover"), address, QStringLiteral("--out"),
                                  QString::fromLatin1(out)});
        EXPECT_EQ(run.exitCode, 3) << out;
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("--out ") +
                                                        QString::fromLatin1(out) + u':'))
            << run.err.toStdString();
    }
    // Three commands for each row give 9 runs for the three fixed rows, or 12 with the locked
    // folder, so a loop that ran nothing fails here.
    EXPECT_GE(runs, 9);

    // The log is read only after this pause, so a connection a refused run opened late would still
    // be counted.
    QThread::msleep(300);  // a connection that was made would be in the log by now
    const QString logAfter = lab.log();
    EXPECT_EQ(logAfter.count(QStringLiteral("connection opened")),
              logBefore.count(QStringLiteral("connection opened")))
        << "a refused run reached the terminal:\n"
        << logAfter.mid(logBefore.size()).toStdString();
    // The terminal's saved state is byte for byte what it was, and no default-named backup was
    // left in the working folder.
    EXPECT_EQ(readAll(lab.labStateFile(address)), stateBefore);
    EXPECT_EQ(
        QDir(work.path()).entryList({QStringLiteral("pairvane-backup-*")}, QDir::Files).size(), 0);
}

// Addresses that name no one host are refused with the line or range that holds them. Nothing
// is dialled; the tool runs in a network namespace of its own all the same, where a refusal that
// broke could reach nothing.
TEST(UpFrontChecks, AddressesOfNoOneHostAreRefusedBeforeAnythingIsDialled) {
    if (!testing::canUseOwnNetwork()) {
        GTEST_SKIP() << "no network namespace of our own (unshare -rn) on this machine";
    }
    QTemporaryDir work;
    writeFile(work.filePath(QStringLiteral("site.csv")),
              "address,role\n127.78.3.30,master\n0.0.0.0,slave\n255.255.255.255,slave\n"
              "239.1.2.3,slave\n");
    const char* const lines[] = {
        "line 3: 0.0.0.0 is not a terminal's address: 0.0.0.0/8 names no one host",
        "line 4: 255.255.255.255 is not a terminal's address: the broadcast address",
        "line 5: 239.1.2.3 is not a terminal's address: a multicast address"};
    // All three messages are expected from a single run, so the check reports every bad line
    // rather than stopping at the first.
    for (const char* command : {"plan", "apply"}) {
        const SiteOutput run = runSite(
            work.path(), {QString::fromLatin1(command), work.filePath(QStringLiteral("site.csv"))},
            true);
        EXPECT_EQ(run.exitCode, 3) << command;
        for (const char* line : lines) {
            EXPECT_TRUE(QString::fromUtf8(run.err).contains(QLatin1String(line)))
                << command << ": " << run.err.toStdString();
        }
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_EQ(
        QDir(work.path()).entryList({QStringLiteral("pairvane-backup-*")}, QDir::Files).size(), 0);

    struct Range {
        const char* range;
        const char* message;
    };
    for (const Range& row : {
             Range{"0.0.0.0/30",
                   "range \"0.0.0.0/30\": it holds 0.0.0.0, 0.0.0.0/8 names no one "
                   "host"},
             Range{"255.255.255.255", "it holds 255.255.255.255, the broadcast address"},
             Range{"224.0.0.1-224.0.0.4", "it holds 224.0.0.1, a multicast address"},
             Range{"240.0.0.0/30", "it holds 240.0.0.0, a reserved address"},
         }) {
        const SiteOutput run = runSite(work.path(),
                                       {QStringLiteral("discover"), QStringLiteral("127.78.3.30"),
                                        QString::fromLatin1(row.range)},
                                       true);
        EXPECT_EQ(run.exitCode, 3) << row.range;
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(QLatin1String(row.message)))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

}  // namespace
}  // namespace pairvane::site
