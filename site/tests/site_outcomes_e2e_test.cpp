// What a row of the real pairvane-site says against real emulators that fail on purpose: the writes
// every attempt made, the ones left unknown, a retry that finishes the work and its restart, and
// the round trips one terminal's apply costs, counted by a delay line between the two programs.
// The terminals listen on port 4370 of addresses in 127.78.5.0/24.

#include "configuration/role_profile.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/support/delay_line.h"
#include "tests/support/emulator_process.h"
#include "tests/support/end_with_parent.h"
#include "tests/support/reserved_addresses.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace pairvane::site {
namespace {

using testing::siteOutcomeAddress;

constexpr int kSiteTimeoutMs = 90000;

// The writes that bring a terminal with the emulator's factory values to the master profile, as a
// report's "written" lists them: "option: old -> new".
const QStringList kMasterWrites{
    QStringLiteral("ExtWiegandInFmt: 34 -> 26"),
    QStringLiteral("WiegandFmt: PEEEEEEEEEEEEEEEEOOOOOOOOOOOOOOOOP -> PEEEEEEEEEEEEOOOOOOOOOOOOP"),
    QStringLiteral("~ExtWGInFunOn: 0 -> 1"),
    QStringLiteral("ExtWGInBitsCount: 34 -> 26"),
    QStringLiteral("~APBFO: 0 -> 1"),
    QStringLiteral("AntiPassbackOn: 0 -> 4"),
    QStringLiteral("~ACWiegand: 0 -> 1"),
};

class SiteOutcomes : public ::testing::Test {
protected:
    void lab(const QString& first, const QString& last, const QStringList& extra = {}) {
        ASSERT_TRUE(lab_.startLab(first + u'-' + last, extra)) << lab_.errorText().toStdString();
    }

    static QStringList faultsAt(const QString& address, const QString& flags) {
        return {QStringLiteral("--faults-at"), address + u'=' + flags};
    }

    QString inventory(const QStringList& masters, const QString& name) {
        QString text = QStringLiteral("address,role\n");
        for (const QString& address : masters) {
            text += address + QStringLiteral(",master\n");
        }
        QFile out(work_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return out.fileName();
    }

    void startSite(const QStringList& args) {
        tool_ = std::make_unique<QProcess>();
        testing::endWithThisProcess(*tool_);
        tool_->setWorkingDirectory(work_.path());
        tool_->start(QStringLiteral(PAIRVANE_SITE_PATH), args);
        EXPECT_TRUE(tool_->waitForStarted(10000));
    }

    // Waits for pairvane-site to end; its exit status.
    int finishSite() {
        if (!tool_->waitForFinished(kSiteTimeoutMs)) {
            tool_->kill();
            tool_->waitForFinished();
            ADD_FAILURE() << "pairvane-site did not finish within " << kSiteTimeoutMs << " ms";
        }
        err_ = QString::fromUtf8(tool_->readAllStandardError());
        return tool_->exitStatus() == QProcess::NormalExit ? tool_->exitCode() : -1;
    }

    // Runs pairvane-site to its end; its exit status.
    int site(const QStringList& args) {
        startSite(args);
        return finishSite();
    }

    std::map<QString, QJsonObject> reportRows(const QString& name) {
        QFile in(work_.filePath(name));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        std::map<QString, QJsonObject> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(in.readAll())
                                         .object()[QStringLiteral("terminals")]
                                         .toArray()) {
            rows[row[QStringLiteral("address")].toString()] = row.toObject();
        }
        return rows;
    }

    // A row's "written" as "option: old -> new" lines.
    static QStringList written(const QJsonObject& row) {
        QStringList lines;
        for (const QJsonValue& w : row[QStringLiteral("written")].toArray()) {
            lines.append(QStringLiteral("%1: %2 -> %3")
                             .arg(w[QStringLiteral("option")].toString(),
                                  w[QStringLiteral("old")].toString(),
                                  w[QStringLiteral("new")].toString()));
        }
        return lines;
    }

    // The options the terminal keeps in its state file that are not the master profile's.
    QStringList notMaster(const QString& address) {
        QFile in(lab_.labStateFile(address));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        const QJsonObject options =
            QJsonDocument::fromJson(in.readAll()).object()[QStringLiteral("options")].toObject();
        QStringList wrong;
        for (const OptionWrite& option : roleProfile(Role::Master)) {
            if (options[option.name].toString() != option.value) {
                wrong.append(option.name + QStringLiteral(" = ") + options[option.name].toString());
            }
        }
        return wrong;
    }

    QString logOf(const QString& address) { return lab_.logOf(address); }
    int countIn(const QString& address, const char* text) {
        return lab_.countIn(address, QLatin1StringView(text));
    }
    bool leftEnabled(const QString& address) { return lab_.leftEnabled(address); }

    QTemporaryDir work_;
    testing::EmulatorProcess lab_;
    std::unique_ptr<QProcess> tool_;
    QString err_;
};

// Each fault at one point of the first attempt, then a retry that goes through. The emulator
// counts requests over its life: the opening reads the profile's 11 options (READ_OPTION 1 to 11),
// so the read-back of the 7 writes starts at READ_OPTION 12; SET_ENABLED 1 is the disable and 2
// the enable behind the writes.
struct RetryPoint {
    int host;
    const char* flags;
    const char* outcome;
    const char* reasonStart;  // empty: no reason
    int restarts;             // the terminal's own restarts, as its event log counts them
};

const RetryPoint kRetryPoints[] = {
    {1, "--drop-at SET_ENABLED:1", "done", "", 1},
    {2, "--stall-at SET_ENABLED:1", "done", "", 1},
    {3, "--drop-at WRITE_OPTION:4", "done", "", 1},
    {4, "--stall-at WRITE_OPTION:4", "done", "", 1},
    {5, "--drop-at SET_ENABLED:2", "done", "", 1},
    {6, "--stall-at SET_ENABLED:2", "done", "", 1},
    {7, "--drop-at READ_OPTION:14", "done", "", 1},
    {8, "--stall-at READ_OPTION:14", "done", "", 1},
    {9, "--drop-at RESTART:1", "done", "", 1},
    {10, "--stall-at RESTART:1", "done", "", 1},
    // Refused is not worth a retry: the terminal would say the same again.
    {11, "--refuse-restart", "refused by terminal", "restart refused: REJECTED", 0},
};

TEST_F(SiteOutcomes, ARetryAfterAFaultAtEachPointOfTheFirstAttemptListsEveryWriteAndRestarts) {
    QStringList extra{QStringLiteral("--restart-seconds"), QStringLiteral("0.3")};
    QStringList masters;
    for (const RetryPoint& point : kRetryPoints) {
        const QString address = siteOutcomeAddress(point.host);
        extra += faultsAt(address, QLatin1String(point.flags));
        masters.append(address);
    }
    lab(masters.first(), masters.last(), extra);

    const int status = site({QStringLiteral("apply"), inventory(masters, QStringLiteral("i.csv")),
                             QStringLiteral("--restart"), QStringLiteral("--restart-wait"),
                             QStringLiteral("20"), QStringLiteral("--retry"), QStringLiteral("1"),
                             QStringLiteral("--report"), QStringLiteral("r.json"),
                             QStringLiteral("--backup"), work_.filePath(QStringLiteral("b.json"))});

    EXPECT_EQ(status, 1) << err_.toStdString();  // the refused restart
    const auto rows = reportRows(QStringLiteral("r.json"));
    for (const RetryPoint& point : kRetryPoints) {
        const QString address = siteOutcomeAddress(point.host);
        SCOPED_TRACE(point.flags);
        ASSERT_TRUE(rows.contains(address));
        const QJsonObject& row = rows.at(address);
        const QString reason = row[QStringLiteral("reason")].toString();
        EXPECT_EQ(row[QStringLiteral("outcome")].toString(), QLatin1String(point.outcome))
            << reason.toStdString();
        EXPECT_TRUE(reason.startsWith(QLatin1String(point.reasonStart))) << reason.toStdString();
        if (*point.reasonStart == '\0') {
            EXPECT_EQ(reason, QString());
        }
        // Whichever attempt wrote them, the values before the first one.
        EXPECT_EQ(written(row), kMasterWrites);
        EXPECT_EQ(notMaster(address), QStringList());
        EXPECT_TRUE(leftEnabled(address)) << logOf(address).toStdString();
        EXPECT_EQ(countIn(address, "restarted with the stored options"), point.restarts)
            << logOf(address).toStdString();
    }
}

// The terminal acknowledges seven writes of a flight, then drops the link at the eighth: the
// report lists the seven, names the rest unknown, and says the enable behind them was lost.
TEST_F(SiteOutcomes, ALinkBrokenAfterTheSeventhWriteOfAFlightListsTheSevenWrites) {
    const QString door = siteOutcomeAddress(20);
    lab(door, door, {QStringLiteral("--drop-at"), QStringLiteral("WRITE_OPTION:8")});

    const int status =
        site({QStringLiteral("apply"), inventory({door}, QStringLiteral("i.csv")),
              QStringLiteral("--all"), QStringLiteral("--report"), QStringLiteral("r.json"),
              QStringLiteral("--backup"), work_.filePath(QStringLiteral("b.json"))});

    EXPECT_EQ(status, 1);
    const QJsonObject row = reportRows(QStringLiteral("r.json")).at(door);
    EXPECT_EQ(row[QStringLiteral("outcome")].toString(), QStringLiteral("link error"));
    EXPECT_EQ(written(row), (QStringList{kMasterWrites[0], kMasterWrites[1], kMasterWrites[2],
                                         QStringLiteral("ExtWGInPulseWidth: 100 -> 100"),
                                         QStringLiteral("WGPulseInterval: 1000 -> 1000"),
                                         kMasterWrites[3], kMasterWrites[4]}));
    const QString reason = row[QStringLiteral("reason")].toString();
    EXPECT_TRUE(reason.contains(QStringLiteral("WRITE_OPTION AntiPassbackOn")))
        << reason.toStdString();
    EXPECT_TRUE(
        reason.endsWith(QStringLiteral("unknown: AntiPassbackOn, Encryption, ~ACWiegand, "
                                       "WiegandID")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("enable unanswered"))) << reason.toStdString();
    EXPECT_TRUE(leftEnabled(door)) << logOf(door).toStdString();
}

// Counted by a delay line between the tool and the terminal: connect; HELLO with the reads; the
// disable alone; the writes, the enable and the read-back in one flight; BYE not waited for.
TEST_F(SiteOutcomes, OneTerminalsApplyCostsFourRoundTripsAndAPlanTwo) {
    const QString terminal = siteOutcomeAddress(30);
    const QString line = siteOutcomeAddress(31);
    lab(terminal, terminal);
    testing::DelayLine delay(std::chrono::milliseconds(40));
    ASSERT_EQ(delay.listen({{QHostAddress(line), protocol::kTerminalPort, QHostAddress(terminal),
                             protocol::kTerminalPort}}),
              QString());
    const QString siteFile = inventory({line}, QStringLiteral("i.csv"));
    const QString backup = work_.filePath(QStringLiteral("b.json"));

    EXPECT_EQ(site({QStringLiteral("plan"), siteFile}), 2) << err_.toStdString();
    EXPECT_EQ(site({QStringLiteral("apply"), siteFile, QStringLiteral("--report"),
                    QStringLiteral("r.json"), QStringLiteral("--backup"), backup}),
              0)
        << err_.toStdString();
    EXPECT_EQ(reportRows(QStringLiteral("r.json")).at(line)[QStringLiteral("outcome")].toString(),
              QStringLiteral("done"));
    EXPECT_EQ(notMaster(terminal), QStringList());

    // The line has seen all the tool sent once it has closed the terminal's end behind it.
    const QDeadlineTimer deadline(5000);
    while (countIn(terminal, "connection ended") < 2 && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    // Two connections, the plan's and the apply's: 2 round trips and 4.
    testing::DelayTally tally = delay.tally();
    while (tally.open > 0 && !deadline.hasExpired()) {
        QThread::msleep(20);
        tally = delay.tally();
    }
    EXPECT_EQ(tally.connections, 2);
    EXPECT_EQ(tally.open, 0);
    EXPECT_EQ(tally.fewestRoundTrips, 2);
    EXPECT_EQ(tally.mostRoundTrips, 4);
    EXPECT_EQ(tally.roundTrips, 6);
}

#ifdef Q_OS_UNIX
// The terminal takes 30 s to come back and the tool would wait an hour: the first Ctrl+C ends the
// wait, and the row says the restart was sent but not seen through.
TEST_F(SiteOutcomes, CtrlCDuringARestartWaitEndsItAndTheRowSaysSo) {
    const QString door = siteOutcomeAddress(40);
    lab(door, door, {QStringLiteral("--restart-seconds"), QStringLiteral("30")});
    startSite({QStringLiteral("apply"), inventory({door}, QStringLiteral("i.csv")),
               QStringLiteral("--restart"), QStringLiteral("--restart-wait"),
               QStringLiteral("3600"), QStringLiteral("--report"), QStringLiteral("r.json"),
               QStringLiteral("--backup"), work_.filePath(QStringLiteral("b.json"))});
    const QDeadlineTimer deadline(30000);
    while (countIn(door, "RESTART 1: OK") == 0 && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_EQ(countIn(door, "RESTART 1: OK"), 1) << logOf(door).toStdString();
    QThread::msleep(300);  // well into the wait
    QElapsedTimer sinceStop;
    sinceStop.start();
    ::kill(static_cast<pid_t>(tool_->processId()), SIGINT);

    EXPECT_EQ(finishSite(), 1) << err_.toStdString();
    // An hour's wait cut short; the bound only leaves room for a loaded machine.
    EXPECT_LT(sinceStop.elapsed(), 5000);
    const QJsonObject row = reportRows(QStringLiteral("r.json")).at(door);
    EXPECT_EQ(row[QStringLiteral("outcome")].toString(), QStringLiteral("stopped"));
    EXPECT_EQ(row[QStringLiteral("reason")].toString(),
              QStringLiteral("restart sent, not confirmed: stopped"));
    EXPECT_EQ(written(row), kMasterWrites);
}
#endif

}  // namespace
}  // namespace pairvane::site
