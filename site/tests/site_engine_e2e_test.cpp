// The site engine against a lab of real emulators that fail on purpose: an event for every stage
// of every terminal as it happens and one result each; a stop that starts no new terminal; the
// same results and the same report as pairvane-site for the same inventory; and restart alone, run
// by pairvane-site, done only where the terminal took it and answered again. The terminals listen
// on port 4370 of addresses in 127.79.1.0/24; 127.79.1.99 has none.

#include "configuration/role_profile.h"
#include "site/backup_file.h"
#include "site/inventory.h"
#include "site/site_engine.h"
#include "site/site_report.h"
#include "site/tests/site_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

namespace pairvane::site {
namespace {

using ::testing::ElementsAreArray;

QString labAddress(int host) {
    return QStringLiteral("127.79.1.%1").arg(host);
}

const QString kNobody = labAddress(99);

// What the engine told about one terminal.
struct Told {
    QStringList stages;
    int finished = 0;
    TerminalResult result;
};

// Records the events of a run, as the window would receive them, from the worker threads.
class Recorder {
public:
    EngineEvents events() {
        EngineEvents e;
        e.stage = [this](std::size_t index, TerminalStage stage) {
            const std::lock_guard lock(mutex_);
            told_[index].stages.append(stageName(stage));
        };
        e.finished = [this](std::size_t index, const TerminalResult& result) {
            const std::lock_guard lock(mutex_);
            ++told_[index].finished;
            told_[index].result = result;
            if (onFinished) {
                onFinished(index);
            }
        };
        return e;
    }

    std::map<std::size_t, Told> told() {
        const std::lock_guard lock(mutex_);
        return told_;
    }

    std::function<void(std::size_t)> onFinished;

private:
    std::mutex mutex_;
    std::map<std::size_t, Told> told_;
};

// A backup's entries, one line each, by address.
QStringList backupText(const QString& path) {
    const auto read = readBackup(path);
    if (const auto* error = std::get_if<QString>(&read)) {
        return {*error};
    }
    QStringList lines;
    for (const BackupEntry& entry : std::get<BackupContents>(read).entries) {
        QStringList options;
        for (const OptionWrite& option : entry.options) {
            options.append(option.name + u'=' + option.value);
        }
        lines.append(entry.address + u' ' + entry.serialNumber + u' ' + options.join(u','));
    }
    lines.sort();
    return lines;
}

// The same row, as a report would hold it.
QString rowText(const TerminalResult& r) {
    return QStringLiteral("%1 | %2 | %3 | %4 | %5")
        .arg(r.address, r.serialNumber, statusName(r.outcome), changesText(r.changes), r.reason);
}

class SiteEngine : public ::testing::Test {
protected:
    void SetUp() override { runner_.firstPause = std::chrono::milliseconds(10); }

    void lab(int first, int last, const QStringList& extra = {}) {
        ASSERT_TRUE(lab_->startLab(
            labAddress(first) + u'-' + labAddress(last),
            extra + QStringList{QStringLiteral("--restart-seconds"), QStringLiteral("0.3")}))
            << lab_->errorText().toStdString();
    }

    // The same lab again with every terminal as new: stopped, then started on fresh state files.
    void freshLab(int first, int last, const QStringList& extra = {}) {
        lab_->stop();
        lab_ = std::make_unique<pairvane::testing::EmulatorProcess>();
        lab(first, last, extra);
    }

    static QStringList faultsAt(int host, const QString& flags) {
        return {QStringLiteral("--faults-at"), labAddress(host) + u'=' + flags};
    }

    // An inventory of masters, each "ADDRESS" or "ADDRESS,SERIAL".
    QString inventory(const QStringList& masters, const QString& name = QStringLiteral("i.csv")) {
        QString text = QStringLiteral("address,serial_number,role\n");
        for (const QString& master : masters) {
            text += master + (master.contains(u',') ? QString() : QStringLiteral(",")) +
                    QStringLiteral(",master\n");
        }
        QFile out(work_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return out.fileName();
    }

    std::vector<SiteTarget> targetsOf(const QString& inventoryPath) {
        auto loaded = loadInventoryTargets(inventoryPath);
        if (auto* errors = std::get_if<QStringList>(&loaded)) {
            ADD_FAILURE() << errors->join(u'\n').toStdString();
            return {};
        }
        return std::get<LoadedTargets>(loaded).targets;
    }

    // The profile options a terminal's state file holds that are not the master profile's.
    QStringList notMaster(const QString& address) {
        QFile in(lab_->labStateFile(address));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        const QJsonObject options =
            QJsonDocument::fromJson(in.readAll()).object()[QStringLiteral("options")].toObject();
        QStringList wrong;
        for (const OptionWrite& option : roleProfile(Role::Master)) {
            if (options[option.name].toString() != option.value) {
                wrong.append(option.name);
            }
        }
        return wrong;
    }

    QByteArray fileBytes(const QString& name) {
        QFile in(work_.filePath(name));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        return in.readAll();
    }

    testing::SiteOutput site(const QStringList& args) {
        return testing::runSite(work_.path(), args);
    }

    QTemporaryDir work_;
    std::unique_ptr<pairvane::testing::EmulatorProcess> lab_ =
        std::make_unique<pairvane::testing::EmulatorProcess>();
    RunnerSettings runner_;
    ApplySettings apply_;
    const std::atomic<bool> noStop_{false};
};

// One terminal of the mixed lab: its fault, the stages the engine tells and the outcome.
struct MixedTerminal {
    int host;  // 99: nothing listens there
    const char* faults;
    QStringList stages;
    const char* outcome;
};

const QString kRead = QStringLiteral("reading");
const QStringList kWritten{kRead, QStringLiteral("backing up"), QStringLiteral("writing"),
                           QStringLiteral("verifying")};

const MixedTerminal kMixed[] = {
    {1, "", kWritten, "done"},
    {2, "--reject-write ~APBFO", kWritten, "refused by terminal"},
    {3, "--busy", {kRead}, "busy"},
    {4, "--store-other ~ACWiegand", kWritten, "verify failed"},
    // Dropped at the disable: nothing more happens on the link.
    {5,
     "--drop-at SET_ENABLED:1",
     {kRead, QStringLiteral("backing up"), QStringLiteral("writing")},
     "link error"},
    {99, "", {kRead}, "unreachable"},
};

QStringList mixedFaults() {
    QStringList extra;
    for (const MixedTerminal& t : kMixed) {
        if (*t.faults != '\0' && t.host != 99) {
            extra += QStringList{QStringLiteral("--faults-at"),
                                 labAddress(t.host) + u'=' + QLatin1String(t.faults)};
        }
    }
    return extra;
}

QStringList mixedInventory() {
    QStringList masters;
    for (const MixedTerminal& t : kMixed) {
        masters.append(labAddress(t.host));
    }
    return masters;
}

TEST_F(SiteEngine, TellsEveryStageOfEveryTerminalInOrderThenItsResultOnce) {
    lab(1, 5, mixedFaults());
    const auto targets = targetsOf(inventory(mixedInventory()));
    runner_.jobs = 3;
    Recorder recorder;

    const auto run =
        writeTargets(targets, apply_, runner_, work_.filePath(QStringLiteral("b.json")), {},
                     noStop_, recorder.events());

    ASSERT_TRUE(std::holds_alternative<WriteRun>(run)) << std::get<QString>(run).toStdString();
    const WriteRun& written = std::get<WriteRun>(run);
    EXPECT_EQ(written.backupPath, work_.filePath(QStringLiteral("b.json")));
    ASSERT_EQ(written.results.size(), std::size(kMixed));
    const auto told = recorder.told();
    for (std::size_t i = 0; i < std::size(kMixed); ++i) {
        SCOPED_TRACE(kMixed[i].host);
        const TerminalResult& result = written.results[i];
        EXPECT_EQ(result.address, labAddress(kMixed[i].host));
        EXPECT_EQ(statusName(result.outcome), QLatin1String(kMixed[i].outcome))
            << result.reason.toStdString();
        ASSERT_TRUE(told.contains(i));
        EXPECT_THAT(told.at(i).stages, ElementsAreArray(kMixed[i].stages));
        EXPECT_EQ(told.at(i).finished, 1);
        EXPECT_EQ(rowText(told.at(i).result), rowText(result));
    }
    EXPECT_EQ(notMaster(labAddress(1)), QStringList());
}

// One job: the stop asked for when the first terminal finishes starts no other. Each of the rest
// still gets its one result, "stopped", and is neither written nor in the backup.
TEST_F(SiteEngine, AStopStartsNoNewTerminalAndStillGivesEveryOneItsResult) {
    lab(11, 15);
    QStringList masters;
    for (int host = 11; host <= 15; ++host) {
        masters.append(labAddress(host));
    }
    const auto targets = targetsOf(inventory(masters));
    runner_.jobs = 1;
    std::atomic<bool> stop{false};
    Recorder recorder;
    recorder.onFinished = [&stop](std::size_t) { stop = true; };

    const auto run =
        writeTargets(targets, apply_, runner_, {}, work_.path(), stop, recorder.events());

    ASSERT_TRUE(std::holds_alternative<WriteRun>(run)) << std::get<QString>(run).toStdString();
    const WriteRun& written = std::get<WriteRun>(run);
    EXPECT_TRUE(QFileInfo(written.backupPath).fileName().startsWith(u"pairvane-backup-"))
        << written.backupPath.toStdString();
    EXPECT_EQ(QFileInfo(written.backupPath).absolutePath(),
              QFileInfo(work_.path()).absoluteFilePath());
    const auto told = recorder.told();
    ASSERT_EQ(written.results.size(), 5u);
    EXPECT_EQ(statusName(written.results[0].outcome), QStringLiteral("done"));
    EXPECT_EQ(notMaster(masters[0]), QStringList());
    for (std::size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statusName(written.results[i].outcome), QStringLiteral("stopped"));
        EXPECT_EQ(written.results[i].reason, QStringLiteral("not started: the run was stopped"));
        EXPECT_NE(notMaster(masters[static_cast<qsizetype>(i)]), QStringList());
        ASSERT_TRUE(told.contains(i));
        EXPECT_TRUE(told.at(i).stages.isEmpty()) << told.at(i).stages.join(u',').toStdString();
        EXPECT_EQ(told.at(i).finished, 1);
        EXPECT_EQ(rowText(told.at(i).result), rowText(written.results[i]));
    }
    const auto backup = readBackup(written.backupPath);
    ASSERT_TRUE(std::holds_alternative<BackupContents>(backup));
    ASSERT_EQ(std::get<BackupContents>(backup).entries.size(), 1u);
    EXPECT_EQ(std::get<BackupContents>(backup).entries[0].address, masters[0]);
}

// The window and the command line on the same inventory: discover, plan, apply and restart give
// the same rows, and the report pairvane-site writes is the engine's results' report, byte for
// byte. Apply changes the terminals, so each side applies to a lab of its own, fresh.
TEST_F(SiteEngine, GivesTheSameResultsAndReportsAsTheCommandLine) {
    lab(1, 5, mixedFaults());
    const QString siteFile = inventory(mixedInventory());
    const auto targets = targetsOf(siteFile);
    apply_.restartWait = std::chrono::seconds(20);

    // Discover, its CSV as --out writes it.
    const auto found =
        discoverAddresses({*Ipv4Address::parse(labAddress(1)), *Ipv4Address::parse(labAddress(2)),
                           *Ipv4Address::parse(labAddress(3)), *Ipv4Address::parse(labAddress(4)),
                           *Ipv4Address::parse(labAddress(5)), *Ipv4Address::parse(kNobody)},
                          runner_, noStop_, {});
    auto cli = site({QStringLiteral("discover"), labAddress(1) + u'-' + labAddress(5), kNobody,
                     QStringLiteral("--out"), QStringLiteral("found.csv")});
    EXPECT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    EXPECT_EQ(fileBytes(QStringLiteral("found.csv")), inventoryCsv(inventoryRows(found)));
    EXPECT_EQ(inventoryRows(found).size(), 4u);  // the busy one is not listed

    // Plan, read-only: the same lab for both.
    const auto planned = planTargets(targets, runner_, noStop_, {});
    cli = site({QStringLiteral("plan"), siteFile, QStringLiteral("--report"),
                QStringLiteral("plan.json")});
    EXPECT_EQ(cli.exitCode, 1) << cli.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(fileBytes(QStringLiteral("plan.json"))),
              QString::fromUtf8(reportJson(planned)));

    // Apply, each on a fresh lab.
    const auto engineRun =
        writeTargets(targets, apply_, runner_, work_.filePath(QStringLiteral("engine-backup.json")),
                     {}, noStop_, {});
    ASSERT_TRUE(std::holds_alternative<WriteRun>(engineRun));
    freshLab(1, 5, mixedFaults());
    cli = site({QStringLiteral("apply"), siteFile, QStringLiteral("--report"),
                QStringLiteral("apply.csv"), QStringLiteral("--backup"),
                QStringLiteral("cli-backup.json")});
    EXPECT_EQ(cli.exitCode, 1) << cli.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(fileBytes(QStringLiteral("apply.csv"))),
              QString::fromUtf8(reportCsv(std::get<WriteRun>(engineRun).results)));
    // The same values backed up; the entries stand in the order the terminals got there.
    EXPECT_EQ(backupText(work_.filePath(QStringLiteral("cli-backup.json"))),
              backupText(work_.filePath(QStringLiteral("engine-backup.json"))));

    // Restart, repeatable: the same lab for both.
    const auto restarted = restartTargets(targets, apply_, runner_, noStop_, {});
    cli = site({QStringLiteral("restart"), siteFile, QStringLiteral("--restart-wait"),
                QStringLiteral("20"), QStringLiteral("--report"), QStringLiteral("restart.json")});
    EXPECT_EQ(cli.exitCode, 1) << cli.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(fileBytes(QStringLiteral("restart.json"))),
              QString::fromUtf8(reportJson(restarted)));
}

// pairvane-site restart: only the terminals that took the restart and answered again are done,
// nothing is written, and the one with another serial number is not asked at all.
TEST_F(SiteEngine, RestartAloneIsDoneOnlyWhereTheTerminalTookItAndAnsweredAgain) {
    lab(21, 24,
        faultsAt(22, QStringLiteral("--refuse-restart")) +
            faultsAt(24, QStringLiteral("--drop-at RESTART:1")));
    const QString siteFile =
        inventory({labAddress(21), labAddress(22), labAddress(23) + QStringLiteral(",PVL999999999"),
                   labAddress(24), kNobody});

    const auto out =
        site({QStringLiteral("restart"), siteFile, QStringLiteral("--restart-wait"),
              QStringLiteral("20"), QStringLiteral("--report"), QStringLiteral("r.json")});

    EXPECT_EQ(out.exitCode, 1) << out.err.toStdString();
    std::map<QString, QJsonObject> rows;
    const QJsonDocument report = QJsonDocument::fromJson(fileBytes(QStringLiteral("r.json")));
    for (const QJsonValue& row : report.object()[QStringLiteral("terminals")].toArray()) {
        rows[row[QStringLiteral("address")].toString()] = row.toObject();
    }
    const struct {
        QString address;
        const char* outcome;
        const char* reasonStart;
        int restarts;  // as the terminal's own log counts them
    } expected[] = {
        {labAddress(21), "done", "", 1},
        {labAddress(22), "refused by terminal", "restart refused: REJECTED", 0},
        {labAddress(23), "refused by terminal",
         "Terminal 127.79.1.23 has serial number \"PVL079001023\", not the expected", 0},
        {labAddress(24), "link error", "restart sent, not confirmed: ", 0},
        {kNobody, "unreachable", "", -1},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.address.toStdString());
        ASSERT_TRUE(rows.contains(row.address));
        const QJsonObject& got = rows.at(row.address);
        const QString reason = got[QStringLiteral("reason")].toString();
        EXPECT_EQ(got[QStringLiteral("outcome")].toString(), QLatin1String(row.outcome))
            << reason.toStdString();
        EXPECT_TRUE(reason.startsWith(QLatin1String(row.reasonStart))) << reason.toStdString();
        EXPECT_TRUE(got[QStringLiteral("written")].toArray().isEmpty());
        if (row.restarts >= 0) {
            EXPECT_EQ(
                lab_->countIn(row.address, QLatin1StringView("restarted with the stored options")),
                row.restarts)
                << lab_->logOf(row.address).toStdString();
            EXPECT_NE(notMaster(row.address), QStringList());  // nothing written
        }
    }
    EXPECT_TRUE(out.out.contains("127.79.1.21     PVL079001021     done")) << out.out.toStdString();
}

}  // namespace
}  // namespace pairvane::site
