// The real site window, offscreen in this process with the real engine, against the mixed lab:
// what the installer presses, what the terminals' state files say afterwards, and the window's
// reports (apply, restore, restart) held against pairvane-site's for the same run on a fresh lab.

#include "site/tests/site_process.h"
#include "site_gui/site_table_model.h"
#include "site_gui/site_window.h"
#include "tests/site_gui_e2e/lab_expectations.h"
#include "tests/site_gui_e2e/mixed_fault_lab.h"

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace pairvane::testing {
namespace {

using site_gui::FileQuestion;
using site_gui::RunKind;
using site_gui::SiteTableModel;
using site_gui::SiteWindow;

// Long enough for the silent address's connection budget and the lab's answers on a busy machine.
constexpr int kRunLimitMs = 60000;

class SiteWindowOnLab : public ::testing::Test {
protected:
    SiteWindowOnLab() {
        // The window remembers its range, files and columns; the tests keep that out of the
        // user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        window_ = std::make_unique<SiteWindow>(work_.filePath(QStringLiteral("runs")));
        window_->chooseFile = [this](FileQuestion question) {
            const auto answer = answers_.find(question);
            return answer == answers_.end() ? QString() : answer->second;
        };
        window_->confirm = [this](const QString& question) {
            questions_.append(question);
            return true;
        };
        window_->show();
    }

    // Each test on a slot of its own, so that tests may run side by side.
    void startLab(int slot) {
        lab_ = std::make_unique<MixedFaultLab>(slot);
        ASSERT_TRUE(lab_->start()) << lab_->errorText().toStdString();
    }

    QString file(const QString& name) const { return work_.filePath(name); }

    template <typename Widget>
    Widget* control(const char* name) const {
        auto* widget = window_->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* button(const char* name) const { return control<QPushButton>(name); }

    // A press as the installer makes it, once the button can be pressed.
    void press(const char* name) {
        QPushButton* pressed = button(name);
        ASSERT_NE(pressed, nullptr);
        ASSERT_TRUE(pressed->isEnabled())
            << name << " \"" << pressed->text().toStdString() << "\" cannot be pressed";
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

    // Lets the GUI thread run until a run of `kind` has ended and no other run follows it (a
    // discover is followed by the profiles' read).
    [[nodiscard]] bool waitForRun(QSignalSpy& ended, RunKind kind) {
        QDeadlineTimer deadline(kRunLimitMs);
        while (!deadline.hasExpired()) {
            for (const QList<QVariant>& signal : ended) {
                if (signal.at(0).value<RunKind>() == kind && !window_->runRunning()) {
                    ended.clear();
                    return true;
                }
            }
            QTest::qWait(20);
        }
        return false;
    }

    // Opens the inventory of the whole lab (the terminals outside the run included) and waits for
    // the profiles to be read.
    void openLab() {
        const QString inventory = file(QStringLiteral("lab.csv"));
        QStringList everyone = lab_->answering();
        everyone.append(lab_->silentAddress());
        ASSERT_TRUE(lab_->writeInventory(inventory, everyone));
        answers_[FileQuestion::OpenInventory] = inventory;
        QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
        press("openInventoryButton");
        ASSERT_TRUE(waitForRun(ended, RunKind::Read));
        ASSERT_EQ(window_->model().rowCount(), everyone.size());
    }

    // Then checks the run's terminals in the table, as the installer does.
    void openLabAndCheckTheRun() {
        ASSERT_NO_FATAL_FAILURE(openLab());
        for (const QString& address : lab_->runAddresses()) {
            check(address);
        }
        EXPECT_EQ(button("applyButton")->text(),
                  QStringLiteral("Apply to %1 checked").arg(lab_->runAddresses().size()));
    }

    // Clicks the check box of the row of `address` in the table (through the view's own model).
    void check(const QString& address) {
        QTableView* view = control<QTableView>("terminalsView");
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* shown = view->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, SiteTableModel::AddressColumn).data().toString() == address) {
                ASSERT_TRUE(shown->setData(shown->index(row, SiteTableModel::CheckColumn),
                                           Qt::Checked, Qt::CheckStateRole));
                return;
            }
        }
        ADD_FAILURE() << address.toStdString() << " is not in the table";
    }

    QString cell(const QString& address, int column) const {
        const SiteTableModel& model = window_->model();
        const int row = model.rowOf(address);
        return row < 0 ? QStringLiteral("(no row)") : model.index(row, column).data().toString();
    }

    // Presses Apply and waits for its end; the report it exported, as the window writes it.
    QString applyAndExport(const QString& reportName) {
        QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
        press("applyButton");
        EXPECT_TRUE(waitForRun(ended, RunKind::Apply));
        answers_[FileQuestion::ExportReport] = file(reportName);
        press("exportButton");
        return file(reportName);
    }

    QTemporaryDir work_;
    std::unique_ptr<MixedFaultLab> lab_;
    std::unique_ptr<SiteWindow> window_;
    std::map<FileQuestion, QString> answers_;
    QStringList questions_;
};

TEST_F(SiteWindowOnLab, DiscoverFindsExactlyTheLabAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(startLab(1));
    const auto before = stateSnapshot(*lab_);
    auto* range = control<QLineEdit>("rangeEdit");
    ASSERT_NE(range, nullptr);
    range->clear();
    QTest::keyClicks(range, lab_->discoverRange());
    QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
    press("discoverButton");
    ASSERT_TRUE(waitForRun(ended, RunKind::Read));

    // Every lab terminal, the busy one included; not the silent address, not the host that is
    // no terminal, not the empty addresses of the block.
    QStringList found;
    for (int row = 0; row < window_->model().rowCount(); ++row) {
        found.append(window_->model().address(row));
    }
    found.sort();
    QStringList lab = lab_->answering();
    lab.sort();
    EXPECT_EQ(found, lab);
    EXPECT_TRUE(window_->statusText().contains(QStringLiteral("8 terminals")))
        << window_->statusText().toStdString();

    // Each row shows its identity, and once the read has ended no row is left in a stage: the
    // busy terminal says so, the others show no action yet.
    for (const QString& address : lab_->answering()) {
        const QString state = cell(address, SiteTableModel::StateColumn);
        if (address == lab_->address(5)) {
            EXPECT_TRUE(state.startsWith(statusName(TerminalStatus::Busy))) << state.toStdString();
            continue;
        }
        EXPECT_EQ(cell(address, SiteTableModel::SerialColumn),
                  QStringLiteral("PVL079005%1").arg(address.section(u'.', 3), 3, u'0'));
        EXPECT_EQ(state, QString()) << address.toStdString();
    }

    // A discovered terminal has no role yet; choosing one shows how far it is from that role's
    // profile, from the values read, without asking the terminal again.
    const QString first = lab_->address(1);
    EXPECT_EQ(cell(first, SiteTableModel::ProfileColumn), QStringLiteral("no role"));
    const int hellos = lab_->countIn(first, "HELLO");
    window_->model().setRole({window_->model().rowOf(first)}, Role::Master);
    EXPECT_EQ(cell(first, SiteTableModel::ProfileColumn), QStringLiteral("differs: 7 of 11"));
    window_->model().setRole({window_->model().rowOf(first)}, Role::Slave);
    EXPECT_EQ(cell(first, SiteTableModel::ProfileColumn), QStringLiteral("differs: 6 of 11"));
    EXPECT_EQ(lab_->countIn(first, "HELLO"), hellos);

    // Finding and reading write nothing and disable no one.
    for (const QString& address : lab_->answering()) {
        EXPECT_EQ(lab_->stateBytes(address), before.at(address)) << address.toStdString();
        EXPECT_EQ(lab_->countIn(address, "WRITE_OPTION"), 0) << address.toStdString();
        EXPECT_EQ(lab_->countIn(address, "SET_ENABLED"), 0) << address.toStdString();
    }
}

TEST_F(SiteWindowOnLab, ApplyWritesTheCheckedOnlyRetryRerunsTheFailedAndRestoreUndoesIt) {
    ASSERT_NO_FATAL_FAILURE(startLab(2));
    ASSERT_NO_FATAL_FAILURE(openLabAndCheckTheRun());
    const auto before = stateSnapshot(*lab_);

    // The state column of one terminal as it changes, to see it walk through its stages.
    QStringList walked;
    const QString watched = lab_->address(1);
    QObject::connect(&window_->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         const int row = window_->model().rowOf(watched);
                         if (row >= first.row() && row <= last.row() &&
                             first.column() <= SiteTableModel::StateColumn &&
                             last.column() >= SiteTableModel::StateColumn) {
                             const QString state = cell(watched, SiteTableModel::StateColumn);
                             if (walked.isEmpty() || walked.back() != state) {
                                 walked.append(state);
                             }
                         }
                     });

    const auto first = reportRows(applyAndExport(QStringLiteral("first.json")));
    ASSERT_EQ(questions_.size(), 1) << "apply asks once";
    EXPECT_TRUE(questions_.front().contains(QStringLiteral("7 terminals")))
        << questions_.front().toStdString();
    expectOutcomes(*lab_, first, lab_->runAddresses(), RunStage::First);
    expectWritesOnly(*lab_, lab_->runAddresses(), doneAddresses(first), before);
    const QString firstBackup = window_->lastBackupPath();
    EXPECT_TRUE(QFile::exists(firstBackup)) << firstBackup.toStdString();
    // Each row of the run shows the backup that holds its values; a row outside it shows none.
    EXPECT_EQ(cell(lab_->address(1), SiteTableModel::BackupColumn),
              QFileInfo(firstBackup).fileName());
    EXPECT_EQ(cell(lab_->address(3), SiteTableModel::BackupColumn), QString());
    EXPECT_TRUE(QFile::exists(window_->lastReportPath()))
        << window_->lastReportPath().toStdString();

    // The slow terminal's row walks forward through the stages as the window draws its batches
    // (a batch shows a row's latest stage), and is seen writing before it is done.
    const QStringList stages{QStringLiteral("queued"),     QStringLiteral("reading"),
                             QStringLiteral("backing up"), QStringLiteral("writing"),
                             QStringLiteral("verifying"),  statusName(TerminalStatus::Done)};
    const QString walk = walked.join(QStringLiteral(" | "));
    qsizetype reached = 0;
    for (const QString& state : walked) {
        const qsizetype stage = stages.indexOf(state);
        EXPECT_GE(stage, reached) << walk.toStdString();
        reached = std::max(reached, stage);
    }
    EXPECT_TRUE(walked.contains(QStringLiteral("writing"))) << walk.toStdString();
    EXPECT_EQ(walked.isEmpty() ? QString() : walked.back(), statusName(TerminalStatus::Done))
        << walk.toStdString();

    // Each failed row says what failed and why, as the report does; the rows outside the run
    // show no action.
    for (const LabTerminal& t : lab_->terminals()) {
        const QString state = cell(t.address, SiteTableModel::StateColumn);
        if (!t.inRun) {
            EXPECT_EQ(state, QString()) << t.address.toStdString();
            continue;
        }
        EXPECT_TRUE(state.startsWith(statusName(*t.firstApply)))
            << t.address.toStdString() << ": " << state.toStdString();
        if (!isSuccess(*t.firstApply)) {
            EXPECT_TRUE(state.contains(t.reasonHas))
                << t.address.toStdString() << ": " << state.toStdString();
        }
    }
    const QStringList failed = lab_->failedFirst();
    EXPECT_EQ(button("retryButton")->text(),
              QStringLiteral("Retry failed (%1)").arg(failed.size()));
    EXPECT_EQ(button("retryButton")->accessibleName(), button("retryButton")->text());
    EXPECT_EQ(control<QLabel>("countsLabel")->text(), window_->model().countsText());
    EXPECT_TRUE(window_->model().countsText().contains(QStringLiteral("2 done")))
        << window_->model().countsText().toStdString();
    EXPECT_TRUE(window_->model().countsText().contains(QStringLiteral("1 unreachable")))
        << window_->model().countsText().toStdString();

    // Retry failed: exactly the failed terminals again; the done ones and the unchecked ones get
    // no new link. The terminal whose link broke mid-write is done now.
    std::map<QString, int> hellos;
    for (const QString& address : lab_->answering()) {
        hellos[address] = lab_->countIn(address, "HELLO");
    }
    QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
    press("retryButton");
    ASSERT_TRUE(waitForRun(ended, RunKind::Apply));
    std::vector<QJsonObject> retried;
    for (const TerminalResult& result : window_->lastResults()) {
        retried.push_back(QJsonObject{{QStringLiteral("address"), result.address},
                                      {QStringLiteral("outcome"), statusName(result.outcome)},
                                      {QStringLiteral("reason"), result.reason}});
    }
    expectOutcomes(*lab_, retried, failed, RunStage::Retry);
    for (const QString& address : lab_->answering()) {
        if (!failed.contains(address)) {
            EXPECT_EQ(lab_->countIn(address, "HELLO"), hellos[address])
                << address.toStdString() << " was contacted by the retry";
        }
    }
    expectWritesOnly(*lab_, lab_->runAddresses(), doneAddresses(first) + doneAddresses(retried),
                     before);
    EXPECT_EQ(button("retryButton")->text(),
              QStringLiteral("Retry failed (%1)").arg(failed.size() - 1));

    // Restore from the first apply's backup: every terminal it wrote to holds its old values
    // again, the one finished by the retry included.
    answers_[FileQuestion::OpenBackup] = firstBackup;
    press("restoreButton");
    ASSERT_TRUE(waitForRun(ended, RunKind::Restore));
    for (const QString& address : lab_->answering()) {
        const QJsonObject wanted =
            QJsonDocument::fromJson(before.at(address)).object().value(u"options").toObject();
        EXPECT_EQ(lab_->storedOptions(address), wanted) << address.toStdString();
        EXPECT_TRUE(lab_->leftEnabled(address)) << address.toStdString();
    }
    for (const TerminalResult& result : window_->lastResults()) {
        EXPECT_TRUE(isSuccess(result.outcome))
            << result.address.toStdString() << ": " << statusName(result.outcome).toStdString()
            << " " << result.reason.toStdString();
    }
    EXPECT_NE(window_->lastBackupPath(), firstBackup) << "a restore makes a backup of its own";
}

TEST_F(SiteWindowOnLab, ExportedReportEqualsTheSiteToolsForTheSameRunOnAFreshLab) {
    constexpr int kSlot = 3;  // the fresh labs take the same addresses
    ASSERT_NO_FATAL_FAILURE(startLab(kSlot));
    ASSERT_NO_FATAL_FAILURE(openLabAndCheckTheRun());
    const QString windowJson = applyAndExport(QStringLiteral("window.json"));
    answers_[FileQuestion::ExportReport] = file(QStringLiteral("window.csv"));
    press("exportButton");
    // The report the run itself left in the runs folder is the same as the one exported.
    QFile runReport(window_->lastReportPath());
    ASSERT_TRUE(runReport.open(QIODevice::ReadOnly)) << window_->lastReportPath().toStdString();

    const QByteArray runBytes = runReport.readAll();

    // Then the restore of that run's backup to the same checked rows.
    answers_[FileQuestion::OpenBackup] = window_->lastBackupPath();
    QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
    press("restoreButton");
    ASSERT_TRUE(waitForRun(ended, RunKind::Restore));
    answers_[FileQuestion::ExportReport] = file(QStringLiteral("window-restore.json"));
    press("exportButton");
    lab_->stop();

    // The same run by pairvane-site, once for each report format: the same terminals with their
    // roles, each time on a fresh lab.
    const QString inventory = file(QStringLiteral("run.csv"));
    ASSERT_TRUE(lab_->writeInventory(inventory, lab_->runAddresses()));
    const auto readAll = [](const QString& path) {
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        return in.readAll();
    };
    for (const QString& format : {QStringLiteral("json"), QStringLiteral("csv")}) {
        SCOPED_TRACE(format.toStdString());
        MixedFaultLab fresh(kSlot);
        ASSERT_TRUE(fresh.start()) << fresh.errorText().toStdString();
        const QString report = QStringLiteral("cli.") + format;
        const auto cli = site::testing::runSite(
            work_.path(), {QStringLiteral("apply"), inventory, QStringLiteral("--report"), report,
                           QStringLiteral("--backup"),
                           QStringLiteral("cli-backup-") + format + QStringLiteral(".json")});
        ASSERT_EQ(cli.exitCode, 1) << cli.err.toStdString();
        // Same rows in the same order, same outcomes, same values written and same reasons:
        // nothing is left out of the comparison.
        EXPECT_EQ(readAll(file(QStringLiteral("window.") + format)), readAll(file(report)));
        if (format != u"json") {
            continue;
        }
        // pairvane-site restore of its own backup: the same rows as the window's restore. Only
        // their order may differ: the tool takes the backup's order, which is the order the
        // terminals happened to be read in, and the window the table's.
        const auto restore = site::testing::runSite(
            work_.path(), {QStringLiteral("restore"), QStringLiteral("cli-backup-json.json"),
                           QStringLiteral("--report"), QStringLiteral("cli-restore.json")});
        EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString();
        const auto byAddress = [](const std::vector<QJsonObject>& rows) {
            std::map<QString, QJsonObject> keyed;
            for (const QJsonObject& row : rows) {
                keyed[row.value(u"address").toString()] = row;
            }
            return keyed;
        };
        const auto windowRestore = reportRows(file(QStringLiteral("window-restore.json")));
        const auto cliRestore = reportRows(file(QStringLiteral("cli-restore.json")));
        EXPECT_EQ(windowRestore.size(), cliRestore.size());
        EXPECT_EQ(byAddress(windowRestore), byAddress(cliRestore));
        EXPECT_FALSE(windowRestore.empty());
    }
    EXPECT_EQ(runBytes, readAll(windowJson));
    expectOutcomes(*lab_, reportRows(windowJson), lab_->runAddresses(), RunStage::First);
}

TEST_F(SiteWindowOnLab, ClosingDuringAnApplyAsksStopsItAndStillWritesItsReport) {
    ASSERT_NO_FATAL_FAILURE(startLab(4));
    ASSERT_NO_FATAL_FAILURE(openLabAndCheckTheRun());
    const auto before = stateSnapshot(*lab_);
    // One terminal at a time, so that most have not started when the window is closed.
    control<QSpinBox>("jobsSpin")->setValue(1);

    press("applyButton");
    ASSERT_TRUE(window_->runRunning());
    window_->close();
    ASSERT_EQ(questions_.size(), 2);
    EXPECT_TRUE(questions_.back().contains(QStringLiteral("Stop it and close")))
        << questions_.back().toStdString();
    QDeadlineTimer deadline(kRunLimitMs);
    while ((window_->isVisible() || window_->runRunning()) && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    ASSERT_FALSE(window_->runRunning());
    EXPECT_FALSE(window_->isVisible()) << "the window closes once the run has stopped";

    // The run's own report is on the disk with a row for every terminal of the run: the ones
    // under way finished as their faults say, the others were never started and are untouched.
    const auto rows = reportRows(window_->lastReportPath());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(lab_->runAddresses().size()));
    QStringList ran;
    int stopped = 0;
    for (const QJsonObject& row : rows) {
        const QString address = row.value(u"address").toString();
        const QString outcome = row.value(u"outcome").toString();
        if (outcome == statusName(TerminalStatus::Stopped)) {
            ++stopped;
            continue;
        }
        ran.append(address);
        EXPECT_EQ(outcome, statusName(*lab_->terminal(address).firstApply))
            << address.toStdString();
    }
    EXPECT_GE(stopped, 5) << "Stop starts no new terminal";
    EXPECT_TRUE(QFile::exists(window_->lastBackupPath()))
        << window_->lastBackupPath().toStdString();
    expectWritesOnly(*lab_, ran, doneAddresses(rows), before);
}

TEST_F(SiteWindowOnLab, RestartIsDoneOnlyWhereTakenAndItsReportIsTheSiteTools) {
    constexpr int kSlot = 5;  // the fresh lab takes the same addresses
    ASSERT_NO_FATAL_FAILURE(startLab(kSlot));
    ASSERT_NO_FATAL_FAILURE(openLab());
    const auto before = stateSnapshot(*lab_);
    // One that restarts, one that refuses to, one that is busy.
    const QStringList rows{lab_->address(2), lab_->address(5), lab_->address(8)};
    for (const QString& address : rows) {
        check(address);
    }
    QSignalSpy ended(window_.get(), &SiteWindow::runEnded);
    press("restartButton");
    ASSERT_TRUE(waitForRun(ended, RunKind::Restart));
    std::map<QString, TerminalStatus> outcomes;
    for (const TerminalResult& result : window_->lastResults()) {
        outcomes[result.address] = result.outcome;
    }
    EXPECT_EQ(outcomes[lab_->address(2)], TerminalStatus::Done);
    EXPECT_EQ(outcomes[lab_->address(5)], TerminalStatus::Busy);
    EXPECT_EQ(outcomes[lab_->address(8)], TerminalStatus::Refused)
        << "a refused restart is not done";
    EXPECT_EQ(lab_->countIn(lab_->address(2), "RESTART"), 1);
    EXPECT_TRUE(cell(lab_->address(8), SiteTableModel::StateColumn)
                    .startsWith(statusName(TerminalStatus::Refused)))
        << cell(lab_->address(8), SiteTableModel::StateColumn).toStdString();
    // A restart writes nothing, and reaches no terminal that was not checked.
    for (const QString& address : lab_->answering()) {
        EXPECT_EQ(lab_->stateBytes(address), before.at(address)) << address.toStdString();
        if (!rows.contains(address)) {
            EXPECT_EQ(lab_->countIn(address, "RESTART"), 0) << address.toStdString();
        }
    }
    answers_[FileQuestion::ExportReport] = file(QStringLiteral("window-restart.json"));
    press("exportButton");
    lab_->stop();

    // pairvane-site restart on the same terminals of a fresh lab writes the same report.
    MixedFaultLab fresh(kSlot);
    ASSERT_TRUE(fresh.start()) << fresh.errorText().toStdString();
    const QString inventory = file(QStringLiteral("restart.csv"));
    ASSERT_TRUE(fresh.writeInventory(inventory, rows));
    const auto cli = site::testing::runSite(
        work_.path(), {QStringLiteral("restart"), inventory, QStringLiteral("--report"),
                       QStringLiteral("cli-restart.json")});
    EXPECT_EQ(cli.exitCode, 1) << cli.err.toStdString();
    QFile windowReport(file(QStringLiteral("window-restart.json")));
    QFile cliReport(file(QStringLiteral("cli-restart.json")));
    ASSERT_TRUE(windowReport.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cliReport.open(QIODevice::ReadOnly));
    EXPECT_EQ(windowReport.readAll(), cliReport.readAll());
}

}  // namespace
}  // namespace pairvane::testing
