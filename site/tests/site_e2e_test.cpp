// The real pairvane-site against real emulators run as child processes, each terminal on its own
// loopback address in 127.10.0.0/16 at port 4370 (the port the tool always dials). Each test has
// its own third octet, so tests may run side by side.

#include "emulator/faults.h"
#include "site/backup_file.h"
#include "site/inventory.h"
#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/emulator_process.h"
#include "tests/support/end_with_parent.h"
#include "tests/support/silent_listener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pairvane::site {
namespace {

using testing::EmulatorProcess;

constexpr int kSiteTimeoutMs = 90000;

QString at(int subnet, int host) {
    return QStringLiteral("127.10.%1.%2").arg(subnet).arg(host);
}

// What one finished tool run leaves behind; exitCode stays -1 when the tool crashed or had to be
// killed, so such a run never compares equal to a real status.
struct SiteRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets a fresh fixture, hence its own temporary working directory, its own lab and no
// tool process until one is started.
class SiteE2e : public ::testing::Test {
protected:
    // Starts one lab process serving a terminal on each address from FIRST to LAST, with the
    // given extra emulator arguments (shared faults, `--faults-at` for some terminals).
    void lab(const QString& first, const QString& last, const QStringList& extra = {}) {
        ASSERT_TRUE(lab_.startLab(first + u'-' + last, extra)) << lab_.errorText().toStdString();
    }

    static QStringList faultsAt(const QString& address, const QString& flags) {
        return {QStringLiteral("--faults-at"), address + u'=' + flags};
    }

    // Thin wrappers over lab_, so tests can read a terminal's log, count how often a text occurs
    // in it, and check that it was left enabled.
    QString logOf(const QString& address) { return lab_.logOf(address); }
    int countIn(const QString& address, const char* text) {
        return lab_.countIn(address, QLatin1StringView(text));
    }
    bool leftEnabled(const QString& address) { return lab_.leftEnabled(address); }

    // The value the terminal keeps in its state file.
    QString stored(const QString& address, const QString& option) {
        // The state file is JSON with an "options" object keyed by option name. If it cannot be
        // opened the failure is recorded and an empty document parsed, so the result is then an
        // empty string, as it is for an option the file lacks.
        QFile in(lab_.labStateFile(address));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        return QJsonDocument::fromJson(in.readAll())
            .object()[QStringLiteral("options")][option]
            .toString();
    }

    // Every path handed to the tool lies in the temporary directory, which is also the tool's
    // working directory, so files the tool names by itself land there too.
    QString file(const QString& name) const { return work_.filePath(name); }

    QString inventory(const std::vector<std::pair<QString, const char*>>& rows,
                      const QString& name = QStringLiteral("site.csv")) {
        QString text = QStringLiteral("name,address,role,floor\n");
        int n = 0;
        for (const auto& [address, role] : rows) {
            // One arg() call fills %2 and %3 with address and role; n is counted up first, so the
            // first door is 1.
            text += QStringLiteral("door %1,%2,%3,2\n").arg(++n).arg(address, QLatin1String(role));
        }
        writeFile(name, text.toUtf8());
        return file(name);
    }

    // Truncates any file of that name, which lets a test replace a backup with an edited copy.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // `inChild`, when given, runs in the tool's process between fork and exec (async-signal-safe
    // calls only), after what endWithThisProcess() does there.
    QProcess* startSite(const QStringList& args, const std::function<void()>& inChild = {}) {
        // The previous tool process held in process_ is destroyed here, so a test runs tools one
        // after another and reads each one's results before starting the next.
        process_ = std::make_unique<QProcess>();
        testing::endWithThisProcess(*process_);
#ifdef Q_OS_LINUX
        if (inChild) {
            const pid_t parent = ::getpid();
            // Setting a child process modifier replaces any set before, so the lambda itself asks
            // for SIGTERM when the test process dies and only then runs inChild.
            process_->setChildProcessModifier([parent, inChild] {
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                // If the test process died between fork and prctl, the death signal will never
                // come; the parent pid no longer matching shows it, and the child then ends
                // itself.
                if (::getppid() != parent) {
                    ::raise(SIGTERM);
                }
                inChild();
            });
        }
#endif
        // PAIRVANE_SITE_PATH comes from the build; the directory is set before start so that it
        // applies to the child.
        process_->setWorkingDirectory(work_.path());
        process_->start(QStringLiteral(PAIRVANE_SITE_PATH), args);
        EXPECT_TRUE(process_->waitForStarted(10000));
        return process_.get();
    }

    SiteRun finishSite() {
        SiteRun run;
        // The tool gets kSiteTimeoutMs to end by itself; past that it is killed and waited for,
        // the failure recorded, and whatever it printed is still collected for the messages.
        if (!process_->waitForFinished(kSiteTimeoutMs)) {
            process_->kill();
            process_->waitForFinished();
            ADD_FAILURE() << "pairvane-site did not finish within " << kSiteTimeoutMs << " ms";
        }
        // exitCode() means something only after a normal exit; a crash or the kill above yields
        // -1.
        run.exitCode = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
        // Output is read only once the process has ended, so all of it is there: QProcess buffers
        // both channels while the tool runs.
        run.out = QString::fromUtf8(process_->readAllStandardOutput());
        run.err = QString::fromUtf8(process_->readAllStandardError());
        return run;
    }

    // Runs the tool to its end with the default child setup; tests that must signal or limit the
    // tool call startSite and finishSite themselves.
    SiteRun site(const QStringList& args) {
        startSite(args);
        return finishSite();
    }

    // outcome per address from a JSON report
    std::map<QString, QJsonObject> reportRows(const QString& path) {
        // The report is an object whose "terminals" array holds one object per terminal, keyed
        // here by "address". An address listed twice keeps only its last row, so comparing size()
        // with the inventory also catches duplicates; a missing file records a failure and yields
        // an empty map.
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        std::map<QString, QJsonObject> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(in.readAll())
                                         .object()[QStringLiteral("terminals")]
                                         .toArray()) {
            rows[row[QStringLiteral("address")].toString()] = row.toObject();
        }
        return rows;
    }

    // "(no row)" instead of an empty string makes a missing terminal plain in a failed
    // comparison's message.
    static QString outcomeOf(const std::map<QString, QJsonObject>& rows, const QString& address) {
        const auto row = rows.find(address);
        return row == rows.end() ? QStringLiteral("(no row)")
                                 : row->second[QStringLiteral("outcome")].toString();
    }

    // Removed with its contents when the fixture ends.
    QTemporaryDir work_;
    EmulatorProcess lab_;
    // Only the latest tool run; finishSite always works on this one.
    std::unique_ptr<QProcess> process_;
};

TEST_F(SiteE2e, DiscoverListsExactlyTheTerminalsAndItsCsvMakesAnInventory) {
    lab(at(1, 2), at(1, 5));
    testing::SilentListener silent;
    // The listener at .7 must leave no trace in the output at all, while the mute server at .9
    // must be named as something that is not a terminal.
    ASSERT_TRUE(silent.listen(QHostAddress(at(1, 7)), protocol::kTerminalPort));
    QTcpServer mute;  // takes connections but never says a word
    ASSERT_TRUE(mute.listen(QHostAddress(at(1, 9)), protocol::kTerminalPort));

    const SiteRun run =
        site({QStringLiteral("discover"), at(1, 0) + QStringLiteral("/28"), QStringLiteral("--out"),
              file(QStringLiteral("found.csv")), QStringLiteral("--verbose")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 4 is the emulators, 16 the size of the /28.
    EXPECT_TRUE(run.out.contains(QStringLiteral("4 terminals found among 16 addresses")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(at(1, 9) + QStringLiteral(" accepts connections but is not a "
                                                           "terminal")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(at(1, 7))) << run.out.toStdString();

    // A log (standard error is a pipe here) gets the terminals found, not every address tried.
    EXPECT_EQ(run.err.count(QStringLiteral(": terminal\n")), 4) << run.err.toStdString();
    // The twelve addresses without a terminal leave nothing in the log.
    EXPECT_FALSE(run.err.contains(QStringLiteral("no terminal"))) << run.err.toStdString();

    // Its CSV is an inventory once the role column is filled in, by a line tool for instance.
    QFile found(file(QStringLiteral("found.csv")));
    ASSERT_TRUE(found.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(found.readAll());
    // Discover's CSV uses bare newlines, unlike the CSV report checked in the mixed-site test,
    // whose lines end in CRLF.
    EXPECT_FALSE(csv.contains(u'\r'));
    QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
    // One header line and one per terminal; joining with '|' only makes the failure message
    // readable.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("address,serial_number,product,firmware_version,role"));
    for (int host = 2; host <= 5; ++host) {
        // The serial expected for host h is "PVL010001" followed by h in three digits, e.g. host 2
        // gives "PVL010001002"; arg(host, 3, 10, '0') pads to width 3 in base 10 with zeros.
        EXPECT_TRUE(lines[host - 1].startsWith(
            at(1, host) + QStringLiteral(",PVL010001%1,").arg(host, 3, 10, QLatin1Char('0'))))
            << lines[host - 1].toStdString();
        // The role column comes last and is left empty, so each data line ends in a comma;
        // appending master for .2 and slave for the rest fills it in.
        EXPECT_TRUE(lines[host - 1].endsWith(u',')) << lines[host - 1].toStdString();
        lines[host - 1] += host == 2 ? QStringLiteral("master") : QStringLiteral("slave");
    }
    // parseInventory returns either the entries or an error; getting the vector means the edited
    // discover output is accepted as it stands.
    const auto parsed = parseInventory(lines.join(u'\n'));
    ASSERT_TRUE(std::holds_alternative<std::vector<InventoryEntry>>(parsed));
    const auto& entries = std::get<std::vector<InventoryEntry>>(parsed);
    ASSERT_EQ(entries.size(), 4u);
    // The test expects entries in the CSV's order, the first being host 2.
    EXPECT_EQ(entries[0].serialNumber, QStringLiteral("PVL010001002"));
}

TEST_F(SiteE2e, PlanExitsZeroWhenUpToDateTwoWhenChangesArePendingOneWhenUnreadable) {
    // Nothing has been applied yet, so the first plan must find changes.
    lab(at(2, 1), at(2, 2));
    const QString site2 = inventory({{at(2, 1), "master"}, {at(2, 2), "slave"}});

    const SiteRun pending = site({QStringLiteral("plan"), site2});
    // 2 means every terminal was read but changes are pending; the diff line shows ~ACWiegand
    // would go from 0 to 1.
    EXPECT_EQ(pending.exitCode, 2) << pending.err.toStdString();
    EXPECT_TRUE(pending.out.contains(at(2, 1) + QStringLiteral(": needs changes\n")))
        << pending.out.toStdString();
    EXPECT_TRUE(pending.out.contains(QStringLiteral("  ~ACWiegand: 0 -> 1")))
        << pending.out.toStdString();
    // A plan only reads: the terminal got no write at all.
    EXPECT_EQ(countIn(at(2, 1), "WRITE_OPTION"), 0);

    // After an apply the same inventory plans to 0, every terminal unchanged.
    ASSERT_EQ(site({QStringLiteral("apply"), site2}).exitCode, 0);
    const SiteRun upToDate = site({QStringLiteral("plan"), site2});
    EXPECT_EQ(upToDate.exitCode, 0) << upToDate.out.toStdString();
    EXPECT_TRUE(upToDate.out.contains(at(2, 2) + QStringLiteral(": unchanged\n")))
        << upToDate.out.toStdString();

    const QString withMissing = inventory(
        {{at(2, 1), "master"}, {at(2, 2), "slave"}, {at(2, 9), "slave"}}, QStringLiteral("m.csv"));
    const SiteRun unreadable = site({QStringLiteral("plan"), withMissing});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.out.contains(at(2, 9) + QStringLiteral(": unreachable - ")))
        << unreadable.out.toStdString();
}

TEST_F(SiteE2e, ABadInventoryRunsNothing) {
    lab(at(2, 20), at(2, 20));
    writeFile(QStringLiteral("bad.csv"), (QStringLiteral("address,role\n") + at(2, 20) +
                                          QStringLiteral(",master\n127.1,slave\n"))
                                             .toUtf8());
    for (const char* command : {"plan", "apply"}) {
        const SiteRun run = site({QLatin1String(command), file(QStringLiteral("bad.csv"))});
        EXPECT_EQ(run.exitCode, 3) << command;
        EXPECT_TRUE(run.err.contains(QStringLiteral("line 3: \"127.1\" is not an IPv4 address")))
            << run.err.toStdString();
    }
    // No HELLO at the terminal of the valid row: both commands rejected the inventory before
    // opening any link.
    EXPECT_EQ(countIn(at(2, 20), "HELLO"), 0);
}

TEST_F(SiteE2e, ApplyGivesEachTerminalOfAMixedSiteItsOutcomeAndLeavesNoneDisabled) {
    // Seven terminals, each meant for one outcome; only silentAt, at .20, lies outside the lab's
    // range .1 to .6, and a SilentListener stands there instead.
    const QString fine1 = at(3, 1), fine2 = at(3, 2), rejecting = at(3, 3), busy = at(3, 4),
                  dropping = at(3, 5), storingOther = at(3, 6), silentAt = at(3, 20);
    // rejecting refuses the AntiPassbackOn write, dropping loses its link at its third
    // WRITE_OPTION, and storingOther keeps another value for ~APBFO than the one written, so
    // reading it back fails.
    lab(fine1, storingOther,
        faultsAt(rejecting, QStringLiteral("--reject-write AntiPassbackOn")) +
            faultsAt(dropping, QStringLiteral("--drop-at WRITE_OPTION:3")) +
            faultsAt(storingOther, QStringLiteral("--store-other ~APBFO")));
    const QStringList labTerminals{fine1, fine2, rejecting, busy, dropping, storingOther};
    testing::SilentListener silent;
    ASSERT_TRUE(silent.listen(QHostAddress(silentAt), protocol::kTerminalPort));
    TNetTermSdk holder;  // another client holding the busy terminal's link
    // The link stays open for the whole test, so the tool finds busy already taken by another
    // client.
    ASSERT_TRUE(isTrue(holder.OpenNetworkLink(busy, protocol::kTerminalPort)));

    const QString siteFile = inventory({{fine1, "master"},
                                        {fine2, "slave"},
                                        {rejecting, "master"},
                                        {busy, "master"},
                                        {silentAt, "slave"},
                                        {dropping, "master"},
                                        {storingOther, "slave"}});
    const SiteRun first = site({QStringLiteral("apply"), siteFile, QStringLiteral("--report"),
                                file(QStringLiteral("first.json")), QStringLiteral("--backup"),
                                file(QStringLiteral("backup.json"))});
    // Any terminal neither done nor unchanged makes the status 1, and the report still has a row
    // for all seven.
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    auto rows = reportRows(file(QStringLiteral("first.json")));
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_EQ(outcomeOf(rows, fine1), QStringLiteral("done"));
    EXPECT_EQ(outcomeOf(rows, fine2), QStringLiteral("done"));
    EXPECT_EQ(outcomeOf(rows, rejecting), QStringLiteral("refused by terminal"));
    // The reason names the refused option first, followed by the terminal's answer.
    EXPECT_TRUE(rows[rejecting][QStringLiteral("reason")].toString().startsWith(
        QStringLiteral("AntiPassbackOn not written: ")));
    EXPECT_EQ(outcomeOf(rows, busy), QStringLiteral("busy"));
    EXPECT_EQ(outcomeOf(rows, silentAt), QStringLiteral("unreachable"));
    EXPECT_EQ(outcomeOf(rows, dropping), QStringLiteral("link error"));
    EXPECT_EQ(outcomeOf(rows, storingOther), QStringLiteral("verify failed"));
    // The mismatch is reported as the value read back against the one written.
    EXPECT_TRUE(rows[storingOther][QStringLiteral("reason")].toString().contains(
        QStringLiteral("~APBFO reads back \"0\", not \"1\"")));
    // The fine terminals got their role's profile: ~ACWiegand 1 on the master, AntiPassbackOn 4 on
    // the slave.
    EXPECT_EQ(stored(fine1, QStringLiteral("~ACWiegand")), QStringLiteral("1"));
    EXPECT_EQ(stored(fine2, QStringLiteral("AntiPassbackOn")), QStringLiteral("4"));
    // Only the six lab terminals are checked; the listener keeps no log.
    for (const QString& address : labTerminals) {
        EXPECT_TRUE(leftEnabled(address)) << address.toStdString();
        // Every terminal the tool disabled, it enabled again itself (the dropped one over a new
        // link), not leaving it to the terminal to notice the link's end.
        EXPECT_EQ(countIn(address, "SET_ENABLED 1 0: OK"), countIn(address, "SET_ENABLED 1 1: OK"))
            << address.toStdString() << logOf(address).toStdString();
    }
    // Exactly one disable on the dropping terminal, so with the check above exactly one enable
    // followed it.
    EXPECT_EQ(countIn(dropping, "SET_ENABLED 1 0: OK"), 1);

    // Writes so far: the second apply must add none to a terminal already set up.
    const int writesBefore = countIn(fine1, "WRITE_OPTION");
    // Fresh backup name, since the tool refuses a backup file that already exists.
    site({QStringLiteral("apply"), siteFile, QStringLiteral("--report"),
          file(QStringLiteral("second.json")), QStringLiteral("--backup"),
          file(QStringLiteral("backup2.json"))});
    rows = reportRows(file(QStringLiteral("second.json")));
    EXPECT_EQ(outcomeOf(rows, fine1), QStringLiteral("unchanged"));
    EXPECT_EQ(outcomeOf(rows, fine2), QStringLiteral("unchanged"));
    EXPECT_EQ(countIn(fine1, "WRITE_OPTION"), writesBefore);

    // --only-failed takes the first run's report and keeps the terminals it did not finish; here
    // the report is asked for as a .csv file.
    site({QStringLiteral("plan"), siteFile, QStringLiteral("--only-failed"),
          file(QStringLiteral("first.json")), QStringLiteral("--report"),
          file(QStringLiteral("third.csv"))});
    QFile third(file(QStringLiteral("third.csv")));
    ASSERT_TRUE(third.open(QIODevice::ReadOnly));
    const QString thirdText = QString::fromUtf8(third.readAll());
    // Lines end in CRLF: one header plus the five terminals that failed in the first run make 6;
    // fine1 is absent and storingOther present.
    EXPECT_EQ(thirdText.count(QStringLiteral("\r\n")), 6) << thirdText.toStdString();
    EXPECT_FALSE(thirdText.contains(fine1 + u','));
    EXPECT_TRUE(thirdText.contains(storingOther + u','));
}

TEST_F(SiteE2e, RestoreBringsBackTheBackupsValuesAndChecksThemAfterARestart) {
    const QString master = at(4, 1), slave = at(4, 2);
    // Restarts take 0.3 s, well inside the 20 s restart wait the restore is given.
    lab(master, slave, {QStringLiteral("--restart-seconds"), QStringLiteral("0.3")});
    const QString siteFile = inventory({{master, "master"}, {slave, "slave"}});
    // The value before any apply, which restore must bring back.
    const QString before = stored(master, QStringLiteral("WiegandFmt"));
    ASSERT_EQ(site({QStringLiteral("apply"), siteFile, QStringLiteral("--backup"),
                    file(QStringLiteral("b.json"))})
                  .exitCode,
              0);
    // The apply changed the value, so finding it back proves the restore wrote it.
    ASSERT_NE(stored(master, QStringLiteral("WiegandFmt")), before);

    // --restart restarts each terminal after its writes and --restart-wait bounds the wait for it
    // to answer again; the restore keeps its own backup in b2.json.
    const SiteRun restore =
        site({QStringLiteral("restore"), file(QStringLiteral("b.json")),
              QStringLiteral("--restart"), QStringLiteral("--restart-wait"), QStringLiteral("20"),
              QStringLiteral("--backup"), file(QStringLiteral("b2.json")),
              QStringLiteral("--report"), file(QStringLiteral("r.json"))});
    EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    const auto rows = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(outcomeOf(rows, master), QStringLiteral("done"));
    EXPECT_EQ(outcomeOf(rows, slave), QStringLiteral("done"));
    EXPECT_EQ(stored(master, QStringLiteral("WiegandFmt")), before);
    // The slave's AntiPassbackOn is back at 0, the value its backup entry holds.
    EXPECT_EQ(stored(slave, QStringLiteral("AntiPassbackOn")), QStringLiteral("0"));
    // One restart of the master, after which the emulator logged coming back with its stored
    // options, so the restored values survived it.
    EXPECT_EQ(countIn(master, "RESTART 1: OK"), 1);
    EXPECT_EQ(countIn(master, "restarted with the stored options"), 1);
    // The restore saved what it overwrote: the applied profile.
    QFile second(file(QStringLiteral("b2.json")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_TRUE(second.readAll().contains("\"AntiPassbackOn\":\"4\""));
}

TEST_F(SiteE2e, RestoreLeavesAnotherTerminalAtTheBackupsAddressUntouched) {
    const QString door = at(4, 10);
    // A single terminal: the same address as first and last.
    lab(door, door);
    ASSERT_EQ(site({QStringLiteral("apply"), inventory({{door, "master"}}),
                    QStringLiteral("--backup"), file(QStringLiteral("b.json"))})
                  .exitCode,
              0);
    QFile backup(file(QStringLiteral("b.json")));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    QByteArray text = backup.readAll();
    backup.close();
    ASSERT_TRUE(text.contains("\"PVL010004010\""));
    writeFile(QStringLiteral("b.json"), text.replace("\"PVL010004010\"", "\"PVL-SWAPPED\""));

    const SiteRun restore = site({QStringLiteral("restore"), file(QStringLiteral("b.json")),
                                  QStringLiteral("--backup"), file(QStringLiteral("b2.json")),
                                  QStringLiteral("--report"), file(QStringLiteral("r.json"))});
    // Status 1: the serial check refuses the entry with the expected serial in the reason, and the
    // 4 the apply wrote stays in place.
    EXPECT_EQ(restore.exitCode, 1);
    const auto rows = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(outcomeOf(rows, door), QStringLiteral("refused by terminal"));
    EXPECT_TRUE(rows.at(door)[QStringLiteral("reason")].toString().contains(
        QStringLiteral("not the expected \"PVL-SWAPPED\"")));
    EXPECT_EQ(stored(door, QStringLiteral("AntiPassbackOn")), QStringLiteral("4"));
}

// Addresses move: an inventory that names a terminal's serial number holds plan and apply to that
// terminal, and another one now at the address is read but never written.
TEST_F(SiteE2e, AnInventorysSerialNumberHoldsPlanAndApplyToTheTerminalItNames) {
    const QString kept = at(4, 20);
    const QString moved = at(4, 21);
    lab(kept, moved);
    writeFile(QStringLiteral("serials.csv"), (QStringLiteral("address,serial_number,role\n") +
                                              kept + QStringLiteral(",PVL010004020,master\n") +
                                              moved + QStringLiteral(",PVL010009999,slave\n"))
                                                 .toUtf8());
    const QString path = file(QStringLiteral("serials.csv"));

    const SiteRun plan = site({QStringLiteral("plan"), path});
    // Reading works, but the serial mismatch alone turns the plan's status to 1.
    EXPECT_EQ(plan.exitCode, 1) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("not the expected \"PVL010009999\"")))
        << plan.out.toStdString();

    const SiteRun apply = site({QStringLiteral("apply"), path, QStringLiteral("--report"),
                                file(QStringLiteral("r.json"))});
    EXPECT_EQ(apply.exitCode, 1) << apply.err.toStdString();
    const auto rows = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(outcomeOf(rows, kept), QStringLiteral("done"));
    EXPECT_EQ(outcomeOf(rows, moved), QStringLiteral("refused by terminal"));
    // The mismatched terminal is neither written nor even disabled; the other one is written as
    // usual.
    EXPECT_EQ(countIn(moved, "WRITE_OPTION"), 0);
    EXPECT_EQ(countIn(moved, "SET_ENABLED"), 0);
    EXPECT_GT(countIn(kept, "WRITE_OPTION"), 0);
}

TEST_F(SiteE2e, RetryTriesAFailedTerminalAgainInItsOwnSlot) {
    const QString once = at(5, 1), again = at(5, 2);
    // Every terminal drops the link at its first HELLO, so any first attempt fails.
    lab(once, again, {QStringLiteral("--drop-at"), QStringLiteral("HELLO:1")});

    // Without --retry one attempt is all: the terminal is unreachable and the status 1.
    const SiteRun single = site({QStringLiteral("apply"), inventory({{once, "master"}}),
                                 QStringLiteral("--report"), file(QStringLiteral("a.json"))});
    EXPECT_EQ(single.exitCode, 1);
    EXPECT_EQ(outcomeOf(reportRows(file(QStringLiteral("a.json"))), once),
              QStringLiteral("unreachable"));

    // A separate terminal, whose first HELLO is still to be dropped, with --retry 1: one dropped
    // HELLO, then one that goes through.
    const SiteRun retried =
        site({QStringLiteral("apply"), inventory({{again, "master"}}, QStringLiteral("b.csv")),
              QStringLiteral("--retry"), QStringLiteral("1"), QStringLiteral("--report"),
              file(QStringLiteral("b.json"))});
    EXPECT_EQ(retried.exitCode, 0) << retried.err.toStdString();
    EXPECT_EQ(outcomeOf(reportRows(file(QStringLiteral("b.json"))), again), QStringLiteral("done"));
    EXPECT_EQ(countIn(again, "HELLO #1: connection dropped"), 1);
    EXPECT_EQ(countIn(again, "HELLO from"), 1);
}

TEST_F(SiteE2e, ARestartedTerminalIsWaitedForUpToTheRestartWaitOnly) {
    // The terminals take 2 s to restart: a 1 s wait is too short, a 4 s wait is enough.
    const QString tooShort = at(5, 10), enough = at(5, 11);
    lab(tooShort, enough, {QStringLiteral("--restart-seconds"), QStringLiteral("2")});
    // Each call gets its own terminal, inventory and report, named after the address, e.g.
    // "127.10.5.10.csv", so the two runs share nothing; the terminal is restarted after its writes
    // and its report row returned.
    const auto applyWithWait = [&](const QString& address, const char* wait) {
        const QString report = file(address + QStringLiteral(".json"));
        site({QStringLiteral("apply"),
              inventory({{address, "slave"}}, address + QStringLiteral(".csv")),
              QStringLiteral("--restart"), QStringLiteral("--restart-wait"), QLatin1String(wait),
              QStringLiteral("--report"), report});
        return reportRows(report).at(address);
    };
    // A 1 s wait ends before the 2 s restart does: unreachable, with the wait given in the reason.
    const QJsonObject shortRow = applyWithWait(tooShort, "1");
    EXPECT_EQ(shortRow[QStringLiteral("outcome")].toString(), QStringLiteral("unreachable"));
    EXPECT_TRUE(shortRow[QStringLiteral("reason")].toString().contains(
        QStringLiteral("did not answer within 1 s of its restart")));
    // A 4 s wait covers the restart, and the log shows the terminal came back with its stored
    // options.
    const QJsonObject enoughRow = applyWithWait(enough, "4");
    EXPECT_EQ(enoughRow[QStringLiteral("outcome")].toString(), QStringLiteral("done"))
        << enoughRow[QStringLiteral("reason")].toString().toStdString();
    EXPECT_EQ(countIn(enough, "restarted with the stored options"), 1);
}

#ifdef Q_OS_UNIX
TEST_F(SiteE2e, CtrlCInTheMiddleOfAnApplyLeavesNoTerminalDisabledAndWritesTheReport) {
    constexpr int kTerminals = 6;
    // Each terminal answers 100 ms late, so with two jobs the six take long enough for the
    // interrupt to land in the middle of the run.
    lab(at(6, 1), at(6, kTerminals), {QStringLiteral("--delay-ms"), QStringLiteral("100")});
    std::vector<std::pair<QString, const char*>> rows;
    for (int host = 1; host <= kTerminals; ++host) {
        rows.emplace_back(at(6, host), "master");
    }
    QProcess* tool = startSite({QStringLiteral("apply"), inventory(rows), QStringLiteral("--jobs"),
                                QStringLiteral("2"), QStringLiteral("--report"),
                                file(QStringLiteral("r.json"))});
    // Waits until a terminal is disabled, then stops the tool in the middle of its writes.
    const QDeadlineTimer deadline(30000);
    // Polls the lab's log every 20 ms up to the 30 s deadline; the SIGINT sent next is the signal
    // Ctrl+C delivers.
    while (!lab_.log().contains(QLatin1String("terminal disabled")) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(lab_.log().contains(QLatin1String("terminal disabled")));
    ::kill(static_cast<pid_t>(tool->processId()), SIGINT);
    const SiteRun run = finishSite();

    // A stop on request ends with status 1 and still writes the report, with a row for every
    // terminal.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("stopped on request"))) << run.err.toStdString();
    const auto report = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(report.size(), static_cast<std::size_t>(kTerminals));
    // Terminals never started must have seen no HELLO; started ones were stopped before writing.
    // At least one of each is expected.
    int notStarted = 0;
    int cutShort = 0;
    for (const auto& [address, row] : report) {
        const QString reason = row[QStringLiteral("reason")].toString();
        if (reason.startsWith(QStringLiteral("not started"))) {
            ++notStarted;
            EXPECT_EQ(countIn(address, "HELLO"), 0) << address.toStdString();
        } else if (reason.startsWith(QStringLiteral("stopped before writing"))) {
            ++cutShort;
        }
    }
    EXPECT_GE(notStarted, 1);
    EXPECT_GE(cutShort, 1);
    // Every terminal was left enabled, each disable matched by an enable.
    for (int host = 1; host <= kTerminals; ++host) {
        const QString address = at(6, host);
        EXPECT_TRUE(leftEnabled(address)) << address.toStdString();
        EXPECT_EQ(countIn(address, "SET_ENABLED 1 0: OK"), countIn(address, "SET_ENABLED 1 1: OK"))
            << address.toStdString();
    }
}
#endif

// The backup tests' terminals, in a block of their own.
QString backupTestAt(int host) {
    return QStringLiteral("127.78.1.%1").arg(host);
}

// readBackup yields either the contents or a text naming the problem; a problem is recorded as a
// failure and an empty-constructed BackupContents returned, so the caller's checks go on and fail
// with their own messages.
BackupContents readWholeBackup(const QString& path) {
    auto read = readBackup(path);
    if (auto* problem = std::get_if<QString>(&read)) {
        ADD_FAILURE() << problem->toStdString();
        return {};
    }
    return std::get<BackupContents>(read);
}

// The value of the first option of that name in the entry, or an empty string when the entry has
// none.
QString optionIn(const BackupEntry& entry, const QString& name) {
    for (const OptionWrite& option : entry.options) {
        if (option.name == name) {
            return option.value;
        }
    }
    return {};
}

// As a script would, or an operator retrying at once: two applies started together and a third
// right after them each keep a complete backup of what they found.
TEST_F(SiteE2e, AppliesInTheSameSecondKeepABackupEach) {
    const QString one = backupTestAt(1), two = backupTestAt(2);
    lab(one, two);
    // The value before either apply; the first backup of one must hold it.
    const QString original = stored(one, QStringLiteral("AntiPassbackOn"));
    const QString inventories[] = {inventory({{one, "master"}}, QStringLiteral("one.csv")),
                                   inventory({{two, "slave"}}, QStringLiteral("two.csv"))};
    // Both tools start before either is waited for, so their backups begin within the same second.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString& path : inventories) {
        runs.push_back(std::make_unique<QProcess>());
        // No --backup: each run chooses a default pairvane-backup-*.json name in the working
        // directory, and the three names must not collide.
        testing::endWithThisProcess(*runs.back());
        runs.back()->setWorkingDirectory(work_.path());
        runs.back()->start(QStringLiteral(PAIRVANE_SITE_PATH), {QStringLiteral("apply"), path});
    }
    for (const auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(kSiteTimeoutMs));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    }
    // --all: a terminal already set up is still written, so it is backed up again.
    EXPECT_EQ(site({QStringLiteral("apply"), inventories[0], QStringLiteral("--all")}).exitCode, 0);

    // Sorted by name; exactly one file per run is expected.
    const QStringList backups =
        QDir(work_.path())
            .entryList({QStringLiteral("pairvane-backup-*.json")}, QDir::Files, QDir::Name);
    ASSERT_EQ(backups.size(), 3) << backups.join(u' ').toStdString();
    std::map<QString, QStringList> valuesFound;  // per address, AntiPassbackOn in each backup
    for (const QString& name : backups) {
        const BackupContents backup = readWholeBackup(file(name));
        // cut marks a backup whose run did not finish; each of these finished.
        EXPECT_FALSE(backup.cut) << name.toStdString();
        ASSERT_EQ(backup.entries.size(), 1u) << name.toStdString();
        valuesFound[backup.entries.front().address].append(
            optionIn(backup.entries.front(), QStringLiteral("AntiPassbackOn")));
    }
    // Sorted so the order of the file names does not matter: one's two backups hold the value
    // before any apply and the 4 the first apply wrote.
    valuesFound[one].sort();
    EXPECT_EQ(valuesFound[one], (QStringList{original, QStringLiteral("4")}));
    // two was applied once only.
    EXPECT_EQ(valuesFound[two].size(), 1);
}

TEST_F(SiteE2e, ABackupNamingAnExistingFileIsRefusedBeforeAnythingRuns) {
    const QString door = backupTestAt(5);
    lab(door, door);
    // An existing file holding a valid backup with no entry; its bytes must be unchanged
    // afterwards.
    const QByteArray earlier = "{\"backup\": [\n]}\n";
    writeFile(QStringLiteral("earlier.json"), earlier);
    writeFile(
        QStringLiteral("restore-me.json"),
        "{\"backup\": [\n{\"address\":\"" + door.toLatin1() +
            "\",\"serialNumber\":\"PVL078001005\",\"options\":{\"AntiPassbackOn\":\"2\"}}\n]}\n");
    const QStringList commands[] = {
        {QStringLiteral("apply"), inventory({{door, "master"}})},
        {QStringLiteral("restore"), file(QStringLiteral("restore-me.json"))},
    };
    // Both commands with --backup naming the existing file: status 3, the file named in the
    // message, and nothing done.
    for (const QStringList& command : commands) {
        const SiteRun run = site(command + QStringList{QStringLiteral("--backup"),
                                                       file(QStringLiteral("earlier.json"))});
        EXPECT_EQ(run.exitCode, 3) << command.front().toStdString();
        EXPECT_TRUE(run.err.contains(file(QStringLiteral("earlier.json")) +
                                     QStringLiteral(": that file already exists")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("nothing was done"))) << run.err.toStdString();
    }
    QFile kept(file(QStringLiteral("earlier.json")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlier);
    // Not even a HELLO: the backup path is checked before any terminal is contacted.
    EXPECT_EQ(countIn(door, "HELLO"), 0);
}

#ifdef Q_OS_LINUX
// No saved backup, no write: whichever way the backup fails to reach the disk, every terminal
// written has its entry in the backup, and the others are not written at all.
TEST_F(SiteE2e, ABackupThatCannotBeMadeDurableMeansNoTerminalIsWrittenWithoutItsEntry) {
    // Each case is named for SCOPED_TRACE, uses the three terminals from firstHost on, and sets up
    // the tool's process before start so the backup cannot all reach the disk.
    struct Case {
        const char* name;
        int firstHost;
        std::function<void(QProcess&, const QString& backupName)> disk;
    };
    const Case cases[] = {
        {"failing fsync", 10,
         [](QProcess& process, const QString& backupName) {
#ifdef PAIRVANE_BACKUP_IO_SHIM
             // With the shim built, LD_PRELOAD loads it into the tool, and the environment names
             // the backup file and the number of its syncs that succeed.
             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
             environment.insert(QStringLiteral("LD_PRELOAD"),
                                QStringLiteral(PAIRVANE_BACKUP_IO_SHIM));
             environment.insert(QStringLiteral("PAIRVANE_TEST_FSYNC_FAIL_NAME"), backupName);
             // The header's sync and the first entry's succeed, the second entry's fails.
             environment.insert(QStringLiteral("PAIRVANE_TEST_FSYNC_OK_COUNT"),
                                QStringLiteral("2"));
             process.setProcessEnvironment(environment);
#else
             Q_UNUSED(process);
             Q_UNUSED(backupName);
#endif
         }},
        {"full disk", 13,
         [](QProcess& process, const QString&) {
             // Room for the header and one entry (some 450 bytes), not for two.
             process.setChildProcessModifier([] {
                 ::signal(SIGXFSZ, SIG_IGN);
                 rlimit limit{};
                 ::getrlimit(RLIMIT_FSIZE, &limit);
                 // SIGXFSZ is ignored above, so a write past the size limit fails with an error
                 // instead of ending the tool; only the soft limit is lowered, to 700 bytes. This
                 // modifier is the only child setup here, so it also asks for SIGTERM on the test
                 // process's death.
                 limit.rlim_cur = 700;
                 ::setrlimit(RLIMIT_FSIZE, &limit);
                 ::prctl(PR_SET_PDEATHSIG, SIGTERM);
             });
         }},
    };
    // One lab for both cases: hosts 10 to 12 for the fsync case, 13 to 15 for the full disk.
    lab(backupTestAt(10), backupTestAt(15));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifndef PAIRVANE_BACKUP_IO_SHIM
        // Without the shim the fsync case has nothing to make fail.
        if (c.firstHost == 10) {
            continue;  // no shim in this build
        }
#endif
        std::vector<std::pair<QString, const char*>> rows;
        for (int host = c.firstHost; host < c.firstHost + 3; ++host) {
            rows.emplace_back(backupTestAt(host), "master");
        }
        // e.g. "backup-10.json", also the name the shim is told to fail on.
        const QString backupName = QStringLiteral("backup-%1.json").arg(c.firstHost);
        process_ = std::make_unique<QProcess>();
        process_->setWorkingDirectory(work_.path());
        c.disk(*process_, backupName);
        // --jobs 1 takes the terminals one after another, so the backup's failure falls between
        // them.
        process_->start(
            QStringLiteral(PAIRVANE_SITE_PATH),
            {QStringLiteral("apply"), inventory(rows, QStringLiteral("%1.csv").arg(c.firstHost)),
             QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--backup"),
             file(backupName)});
        ASSERT_TRUE(process_->waitForStarted(10000));
        const SiteRun run = finishSite();
        // The unsaved backup turns the status to 1 and is reported on standard error.
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("the backup was not saved")))
            << run.err.toStdString();

        const BackupContents backup = readWholeBackup(file(backupName));
        std::set<QString> saved;
        for (const BackupEntry& entry : backup.entries) {
            saved.insert(entry.address);
        }
        // The header and the first entry reached the disk and a later one did not, so at least one
        // terminal is in the backup and at least one is not.
        EXPECT_GE(saved.size(), 1u);
        EXPECT_LT(saved.size(), rows.size());
        // A terminal with an entry was written; one without was neither written nor disabled; all
        // are left enabled.
        for (const auto& [address, role] : rows) {
            if (saved.contains(address)) {
                EXPECT_GT(countIn(address, "WRITE_OPTION"), 0) << address.toStdString();
            } else {
                EXPECT_EQ(countIn(address, "WRITE_OPTION"), 0) << address.toStdString();
                EXPECT_EQ(countIn(address, "SET_ENABLED 1 0"), 0) << address.toStdString();
            }
            EXPECT_TRUE(leftEnabled(address)) << address.toStdString();
        }
    }
}
#endif

// A run that died in the middle of a backup entry: restore reads the entries before it, says so,
// and writes only their terminals.
TEST_F(SiteE2e, RestoreOfABackupCutInItsLastEntryRestoresTheEntriesBeforeIt) {
    const QString first = backupTestAt(20), second = backupTestAt(21);
    lab(first, second);
    const QString original = stored(first, QStringLiteral("AntiPassbackOn"));
    // --jobs 1 writes the two entries one after the other; the apply must succeed for the backup
    // to be complete.
    ASSERT_EQ(site({QStringLiteral("apply"), inventory({{first, "master"}, {second, "master"}}),
                    QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--backup"),
                    file(QStringLiteral("b.json"))})
                  .exitCode,
              0);
    QFile whole(file(QStringLiteral("b.json")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Entries after the first start a line with ",{", so lastEntry is the offset of that comma;
    // lastIndexOf gives -1 when there is none, which +1 turns into 0 for the assert to catch.
    const qsizetype lastEntry = bytes.lastIndexOf("\n,{") + 1;
    ASSERT_GT(lastEntry, 0);
    // closing is the offset of the "]" ending the array. Cutting halfway leaves the last entry
    // half written: with lastEntry 300 and closing 500, the first 400 bytes are kept.
    const qsizetype closing = bytes.lastIndexOf("\n]}") + 1;
    writeFile(QStringLiteral("cut.json"), bytes.left((lastEntry + closing) / 2));
    // The second terminal's writes so far, so a restore writing to it would show.
    const int secondWrites = countIn(second, "WRITE_OPTION");

    const SiteRun restore = site({QStringLiteral("restore"), file(QStringLiteral("cut.json")),
                                  QStringLiteral("--report"), file(QStringLiteral("r.json"))});
    // A cut backup still restores its complete entries with status 0, after saying on standard
    // error that it was cut and how many entries it read.
    EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    EXPECT_TRUE(
        restore.err.contains(QStringLiteral("was cut short (its run did not finish): 1 "
                                            "complete entry read")))
        << restore.err.toStdString();
    const auto rows = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(rows.size(), 1u);
    // Which terminal's entry came first is taken from the report, not assumed; only if it is the
    // first terminal are its value and the other's write count checked.
    const QString restored = rows.contains(first) ? first : second;
    EXPECT_EQ(outcomeOf(rows, restored), QStringLiteral("done"));
    if (restored == first) {
        EXPECT_EQ(stored(first, QStringLiteral("AntiPassbackOn")), original);
        EXPECT_EQ(countIn(second, "WRITE_OPTION"), secondWrites);
    }
}

// Without a serial number nothing tells which terminal an entry was read from: only the
// operator can say, address by address. A value of the wrong type refuses its entry too.
TEST_F(SiteE2e, RestoreWritesAnEntryWithoutSerialNumberOnlyToAnAddressNamedForIt) {
    const QString named = backupTestAt(30), unnamed = backupTestAt(31), numbered = backupTestAt(32);
    lab(named, numbered);
    // Builds one backup line; value goes in as raw JSON, so "\"2\"" is text and "2" a number.
    const auto line = [](const QString& address, const char* serial, const char* value) {
        return "{\"address\":\"" + address.toLatin1() + "\",\"serialNumber\":\"" + serial +
               "\",\"options\":{\"AntiPassbackOn\":" + value + "}}\n";
    };
    writeFile(QStringLiteral("b.json"), "{\"backup\": [\n" + line(named, "", "\"2\"") + ',' +
                                            line(unnamed, "", "\"2\"") + ',' +
                                            line(numbered, "PVL078001032", "2") + "]}\n");

    // With no --address-without-serial every entry is refused and no terminal is even greeted;
    // status 1.
    const SiteRun refused = site({QStringLiteral("restore"), file(QStringLiteral("b.json")),
                                  QStringLiteral("--report"), file(QStringLiteral("r1.json"))});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    auto rows = reportRows(file(QStringLiteral("r1.json")));
    for (const QString& address : {named, unnamed, numbered}) {
        EXPECT_EQ(outcomeOf(rows, address), QStringLiteral("not restored"))
            << address.toStdString();
        EXPECT_EQ(countIn(address, "HELLO"), 0) << address.toStdString();
    }
    EXPECT_TRUE(refused.err.contains(unnamed + QStringLiteral(": not restored - ")))
        << refused.err.toStdString();
    // The reason for an entry without a serial gives the option an operator would add for its
    // address.
    EXPECT_TRUE(rows[named][QStringLiteral("reason")].toString().contains(
        QStringLiteral("--address-without-serial ") + named));
    EXPECT_TRUE(rows[numbered][QStringLiteral("reason")].toString().contains(
        QStringLiteral("AntiPassbackOn in the backup is a number, not text")));

    // Naming named lets its entry be written; the other two stay refused, so the status stays 1.
    const SiteRun chosen = site({QStringLiteral("restore"), file(QStringLiteral("b.json")),
                                 QStringLiteral("--address-without-serial"), named,
                                 QStringLiteral("--report"), file(QStringLiteral("r2.json"))});
    EXPECT_EQ(chosen.exitCode, 1) << chosen.err.toStdString();
    rows = reportRows(file(QStringLiteral("r2.json")));
    EXPECT_EQ(outcomeOf(rows, named), QStringLiteral("done"));
    EXPECT_EQ(stored(named, QStringLiteral("AntiPassbackOn")), QStringLiteral("2"));
    EXPECT_EQ(outcomeOf(rows, unnamed), QStringLiteral("not restored"));
    EXPECT_EQ(outcomeOf(rows, numbered), QStringLiteral("not restored"));
    EXPECT_EQ(countIn(numbered, "WRITE_OPTION"), 0);

    // An address named for no such entry is a mistake in the command line: nothing runs.
    const SiteRun stray = site({QStringLiteral("restore"), file(QStringLiteral("b.json")),
                                QStringLiteral("--address-without-serial"), numbered});
    // 3 since nothing ran; the message repeats the option with the address it was given.
    EXPECT_EQ(stray.exitCode, 3);
    EXPECT_TRUE(stray.err.contains(QStringLiteral("--address-without-serial ") + numbered))
        << stray.err.toStdString();
}

TEST_F(SiteE2e, AnEmptyBackupSaysSoAndRunsNothing) {
    // From a finished backup with no entry down to an empty file, each must end with status 3 and
    // the same message.
    const std::pair<const char*, QByteArray> cases[] = {
        {"finished with no entry", "{\"backup\": [\n]}\n"},
        {"cut before its first entry", "{\"backup\": [\n"},
        {"cut inside its header", "{\"back"},
        {"no byte at all", ""},
    };
    for (const auto& [name, bytes] : cases) {
        writeFile(QStringLiteral("empty.json"), bytes);
        const SiteRun run = site({QStringLiteral("restore"), file(QStringLiteral("empty.json"))});
        EXPECT_EQ(run.exitCode, 3) << name;
        EXPECT_TRUE(run.err.contains(file(QStringLiteral("empty.json")) +
                                     QStringLiteral(" holds no terminal; nothing was done")))
            << name << ": " << run.err.toStdString();
    }
    // No run left a default-named backup in the working directory.
    EXPECT_TRUE(QDir(work_.path())
                    .entryList({QStringLiteral("pairvane-backup-*.json")}, QDir::Files)
                    .isEmpty());
}

#ifdef Q_OS_LINUX
// The tool's resources and its stop, on 127.78.4.0/24.
QString d4(int host) {
    return QStringLiteral("127.78.4.%1").arg(host);
}

// In the child: both descriptor limits at `limit` (the tool cannot raise them), and, when
// `heldFrom` is set, every descriptor from it up to the limit taken before the tool starts, as
// other files it does not know of would be.
std::function<void()> descriptorLimit(rlim_t limit, int heldFrom) {
    // Runs in the child between fork and exec, so it makes only plain system calls.
    return [limit, heldFrom] {
        // Descriptors the test runner left open without close-on-exec would reach the tool and
        // take the places the limit counts on: the tool starts with 0, 1 and 2 only.
        for (int fd = 3; fd < 1024; ++fd) {
            // fcntl fails on a descriptor that is not open, so only open ones without
            // close-on-exec are closed; the others close at exec anyway.
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
                ::close(fd);
            }
        }
        if (heldFrom > 0) {
            // open returns the lowest free descriptor, then dup2 makes every descriptor from
            // heldFrom to limit - 1 a copy of it. With limit 40 and heldFrom 7, descriptors 7 to
            // 39 are taken and only 3 to 6 are left for the tool.
            const int null = ::open("/dev/null", O_RDONLY);
            for (int fd = heldFrom; fd < static_cast<int>(limit); ++fd) {
                ::dup2(null, fd);
            }
            // Below heldFrom it would be one more open descriptor the tool does not know of, so it
            // is closed; at or above heldFrom it is already one of the held ones.
            if (null < heldFrom) {
                ::close(null);
            }
        }
        // Soft and hard limit are equal, so the tool cannot raise its soft limit toward a higher
        // hard one.
        const rlimit both{limit, limit};
        ::setrlimit(RLIMIT_NOFILE, &both);
    };
}

// Under a descriptor limit below what --jobs needs, every terminal is found or has its row with a
// tool error, none missing, and a tool error makes the status non-zero.
TEST_F(SiteE2e, UnderADescriptorLimitEveryTerminalIsFoundOrAToolErrorNoneMissing) {
    constexpr int kTerminals = 8;
    // Each link lasts long enough for the tool's links to be open side by side.
    lab(d4(1), d4(kTerminals), {QStringLiteral("--delay-ms"), QStringLiteral("150")});
    std::vector<std::pair<QString, const char*>> rows;
    for (int host = 1; host <= kTerminals; ++host) {
        rows.emplace_back(d4(host), "master");
    }
    const QString siteCsv = inventory(rows);
    // Far more jobs than any of the limits allows.
    const QString jobs100[] = {QStringLiteral("--jobs"), QStringLiteral("100")};
    struct Case {
        const char* name;
        QStringList args;
        rlim_t limit;
        int heldFrom;
        bool someToolErrors;  // else every terminal done, unchanged or found
    };
    const Case cases[] = {
        // Not even one socket fits: every address is a tool error, none "without terminal".
        {"discover, no socket at all",
         {QStringLiteral("discover"), d4(1) + u'-' + d4(kTerminals), jobs100[0], jobs100[1]},
         4,
         0,
         true},
        // Room for the links the limit allows: the jobs are capped and every terminal is found.
        {"discover, capped",
         {QStringLiteral("discover"), d4(1) + u'-' + d4(kTerminals), jobs100[0], jobs100[1]},
         40,
         0,
         false},
        {"apply, capped",
         {QStringLiteral("apply"), siteCsv, jobs100[0], jobs100[1], QStringLiteral("--report"),
          file(QStringLiteral("capped.json"))},
         40,
         0,
         false},
        // Descriptors the tool did not count run out under its links: those terminals are tool
        // errors in the report, the others are written.
        {"apply, descriptors taken elsewhere",
         {QStringLiteral("apply"), siteCsv, jobs100[0], jobs100[1], QStringLiteral("--report"),
          file(QStringLiteral("short.json"))},
         40,
         7,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' own checks need descriptors too, and report errors of their own when
        // there are none left.
        if (c.someToolErrors) {
            continue;
        }
#endif
        // In the child, stray descriptors are closed, the held ones taken and the limit lowered,
        // all before exec.
        startSite(c.args, descriptorLimit(c.limit, c.heldFrom));
        const SiteRun run = finishSite();
        EXPECT_EQ(run.exitCode, c.someToolErrors ? 1 : 0) << run.err.toStdString();
        // For each limit-40 case, including the one with descriptors held, the tool reports the
        // cap of 4 it worked out from the limit alone.
        if (c.limit == 40) {
            EXPECT_TRUE(run.err.contains(
                QStringLiteral("--jobs 100: the descriptor limit allows 4 terminals at once")))
                << run.err.toStdString();
        }
        int toolErrors = 0;
        // discover reports on standard output; apply's report path is args.at(5), after "apply",
        // the CSV, "--jobs", "100" and "--report".
        if (c.args.front() == QLatin1String("discover")) {
            for (int host = 1; host <= kTerminals; ++host) {
                // A found terminal starts a line with its address, spaces and its PVL serial;
                // escape() keeps the address's dots literal.
                const bool found = run.out.contains(QRegularExpression(
                    QStringLiteral("^%1 +PVL").arg(QRegularExpression::escape(d4(host))),
                    QRegularExpression::MultilineOption));
                const bool toolError =
                    run.out.contains(d4(host) + QStringLiteral(" could not be tried (tool error)"));
                // Exactly one of the two for each address: both together, or neither, fails.
                EXPECT_TRUE(found != toolError) << d4(host).toStdString();
                toolErrors += toolError ? 1 : 0;
            }
        } else {
            const auto report = reportRows(c.args.at(5));
            EXPECT_EQ(report.size(), static_cast<std::size_t>(kTerminals));
            for (int host = 1; host <= kTerminals; ++host) {
                const QString outcome = outcomeOf(report, d4(host));
                // unchanged is allowed because the capped apply has already set up the terminals
                // the later apply case finds; a failure of any other kind is not.
                EXPECT_TRUE(outcome == QLatin1String("done") ||
                            outcome == QLatin1String("unchanged") ||
                            outcome == QLatin1String("tool error"))
                    << d4(host).toStdString() << ": " << outcome.toStdString();
                toolErrors += outcome == QLatin1String("tool error") ? 1 : 0;
                EXPECT_TRUE(leftEnabled(d4(host))) << d4(host).toStdString();
            }
        }
        // Cases expecting tool errors need at least one; the others must have none.
        if (c.someToolErrors) {
            EXPECT_GE(toolErrors, 1);
        } else {
            EXPECT_EQ(toolErrors, 0);
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Under a memory limit too small for --jobs 200 threads: no abort, the terminals run on the
// threads that did start, and the report has every row. (The address sanitizer cannot run under
// a memory limit at all.)
TEST_F(SiteE2e, UnderAMemoryLimitThreadsThatCannotStartAreNoAbort) {
    constexpr int kTerminals = 200;
    lab(d4(30), d4(29 + kTerminals));
    std::vector<std::pair<QString, const char*>> rows;
    for (int host = 30; host < 30 + kTerminals; ++host) {
        rows.emplace_back(d4(host), "master");
    }
    startSite({QStringLiteral("plan"), inventory(rows), QStringLiteral("--jobs"),
               QStringLiteral("200"), QStringLiteral("--report"), file(QStringLiteral("r.json"))},
              [] {
                  // 120 << 20 is 120 MiB, 125829120 bytes of address space, both soft and hard,
                  // set in the child before exec.
                  const rlim_t bytes = rlim_t{120} << 20;
                  const rlimit both{bytes, bytes};
                  ::setrlimit(RLIMIT_AS, &both);
              });
    const SiteRun run = finishSite();
    // Read, or a tool error where memory ran out during the work.
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << run.err.toStdString();
    // The tool says how many threads it could create, fewer than the 200 asked for.
    EXPECT_TRUE(run.err.contains(QStringLiteral(" threads could be created")))
        << run.err.toStdString();
    // Every terminal still has its row, whether or not a thread ran it.
    const auto report = reportRows(file(QStringLiteral("r.json")));
    EXPECT_EQ(report.size(), static_cast<std::size_t>(kTerminals));
    for (const auto& [address, row] : report) {
        const QString outcome = row[QStringLiteral("outcome")].toString();
        EXPECT_TRUE(outcome == QLatin1String("needs changes") ||
                    outcome == QLatin1String("tool error"))
            << address.toStdString() << ": " << outcome.toStdString();
    }
}
#endif

// The first Ctrl+C starts no new terminal; a second one during a write that gets no answer ends
// the tool at once with the report written, and no terminal stays disabled.
TEST_F(SiteE2e, ASecondCtrlCDuringAStalledWriteEndsAtOnceWithTheReport) {
    constexpr int kTerminals = 6;
    constexpr int kJobs = 3;
    // Every terminal stops answering at its first WRITE_OPTION, so each job hangs in a write with
    // its terminal disabled.
    lab(d4(20), d4(19 + kTerminals),
        {QStringLiteral("--stall-at"), QStringLiteral("WRITE_OPTION:1")});
    std::vector<std::pair<QString, const char*>> rows;
    for (int host = 20; host < 20 + kTerminals; ++host) {
        rows.emplace_back(d4(host), "master");
    }
    QProcess* tool = startSite({QStringLiteral("apply"), inventory(rows), QStringLiteral("--jobs"),
                                QString::number(kJobs), QStringLiteral("--report"),
                                file(QStringLiteral("r.json"))});
    // Polls every 10 ms until the condition holds or ms pass, then evaluates it once more, so a
    // condition that turns true right at the deadline still counts.
    const auto waitFor = [](const std::function<bool()>& condition, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        return condition();
    };
    // Three disabled terminals means each of the three jobs is stuck in a write.
    ASSERT_TRUE(waitFor(
        [&] { return lab_.log().count(QLatin1String("terminal disabled")) == kJobs; }, 30000));
    QString err;
    ::kill(static_cast<pid_t>(tool->processId()), SIGINT);
    ASSERT_TRUE(waitFor(
        [&] {
            // The tool's standard error is read here rather than by finishSite and kept in err, so
            // the checks after the second interrupt see the first message too; waitForReadyRead
            // lets output arrive between polls.
            tool->waitForReadyRead(10);
            err += QString::fromUtf8(tool->readAllStandardError());
            return err.contains(QStringLiteral("stopping: no new terminal starts"));
        },
        5000))
        << err.toStdString();
    QThread::msleep(300);  // time in which a new terminal would have started
    // HELLOs seen after the first interrupt; none may be added later.
    const int hellos = static_cast<int>(lab_.log().count(QLatin1String("HELLO")));

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(tool->processId()), SIGINT);
    // The second interrupt must end the tool within 5 s at most and, as measured, in under one
    // second, though its writes still get no answer.
    ASSERT_TRUE(tool->waitForFinished(5000));
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    err += QString::fromUtf8(tool->readAllStandardError());
    EXPECT_EQ(tool->exitStatus(), QProcess::NormalExit);
    // 4 with a normal exit, unlike the 1 of a single stop; the message counts the three stalled
    // links dropped.
    EXPECT_EQ(tool->exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("stopping at once: dropped the links of 3 terminals")))
        << err.toStdString();
    // No terminal was started after the first interrupt.
    EXPECT_EQ(lab_.log().count(QLatin1String("HELLO")), hellos);

    const auto report = reportRows(file(QStringLiteral("r.json")));
    ASSERT_EQ(report.size(), static_cast<std::size_t>(kTerminals));
    int cutShort = 0;
    int notStarted = 0;
    for (const auto& [address, row] : report) {
        // All six rows are "stopped": the three cut short in their write, and the three never
        // started, which got no HELLO.
        const QString reason = row[QStringLiteral("reason")].toString();
        EXPECT_EQ(row[QStringLiteral("outcome")].toString(), QStringLiteral("stopped"))
            << address.toStdString() << ": " << reason.toStdString();
        if (reason.startsWith(QStringLiteral("stopped at once"))) {
            ++cutShort;
        } else if (reason.startsWith(QStringLiteral("not started"))) {
            ++notStarted;
            EXPECT_EQ(countIn(address, "HELLO"), 0) << address.toStdString();
        }
    }
    EXPECT_EQ(cutShort, kJobs);
    EXPECT_EQ(notStarted, kTerminals - kJobs);
    // Each terminal enables itself when its link ends.
    EXPECT_TRUE(waitFor(
        [&] {
            // Polled for up to 3 s rather than checked once, since each terminal needs time to
            // notice its link has ended.
            for (int host = 20; host < 20 + kTerminals; ++host) {
                if (!leftEnabled(d4(host))) {
                    return false;
                }
            }
            return true;
        },
        3000));
}
#endif

}  // namespace
}  // namespace pairvane::site
