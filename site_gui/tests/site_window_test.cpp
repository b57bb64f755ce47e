// The site window's own wiring, offscreen, with a stand-in for the engine: what each press hands
// the engine, what the window asks and when, what its captions and names say, Stop, closing
// during a run, and the settings it remembers.

#include "site_gui/site_window.h"
#include "app/app_icon.h"
#include "site/inventory.h"
#include "site/site_report.h"
#include "site_gui/site_table_model.h"
#include "site_gui/tests/fake_engine.h"
#include "tests/support/reserved_addresses.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pairvane::site_gui {
namespace {

using pairvane::testing::siteWindowTestAddress;
using testing::FakeEngine;

// Each test names a terminal by a small host number, and the same number always gives the same
// address, so a row can be found again with rowOf after any run.
QString address(int host) {
    return siteWindowTestAddress(host);
}

// Keeps the order of the targets as the fake engine received them, so one recorded call can be
// compared with an expected vector of addresses.
std::vector<QString> addressesOf(const std::vector<site::SiteTarget>& targets) {
    std::vector<QString> addresses;
    for (const auto& target : targets) {
        addresses.push_back(target.address);
    }
    return addresses;
}

// The window runs on a FakeEngine. Every question it would put to the installer goes through
// lambdas that record it and answer from the fixture's fields, so a test drives the window by
// pressing, by presetting answers and files, and by reading back what was asked and what the
// engine got.
class SiteWindowTest : public ::testing::Test {
protected:
    // QSettings is cleared before the window exists, so a range, job count or column layout
    // remembered by one test cannot reach the next. Calling SetUp again replaces only the window:
    // fake, files, questions and answers are kept.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        window = makeWindow();
    }

    std::unique_ptr<SiteWindow> makeWindow() {
        auto made = std::make_unique<SiteWindow>(runsFolder());
        // The engine is set before any press; a press without it would have nothing to hand its
        // targets to.
        made->run().engine = fake.engine();
        // Answers come first from the `answers` queue, one per question in order, and then from
        // `answer` once the queue is empty. For example, answers {false, true} with answer true
        // gives no, yes, yes, yes...
        made->confirm = [this](const QString& question) {
            questions.append(question);
            return answers.isEmpty() ? answer : answers.takeFirst();
        };
        // A question with no file set gets an empty QString, because QMap::value returns a
        // default-constructed value for a missing key.
        made->chooseFile = [this](FileQuestion question) {
            fileQuestions.push_back(question);
            return files.value(static_cast<int>(question));
        };
        // The window is the context of the connection, so the recording ends with that window.
        // `ended` lists each run's kind in the order the runs finished, for example Discover and
        // then Read.
        QObject::connect(made.get(), &SiteWindow::runEnded, made.get(),
                         [this](RunKind kind) { ended.push_back(kind); });
        return made;
    }

    // Only the path is made here; the test does not create the folder, and reportFiles finds
    // nothing until a run writes there.
    QString runsFolder() const { return dir.filePath(QStringLiteral("runs")); }

    // A missing child is a failed expectation but still returns null, so callers that dereference
    // the result without a check depend on the name being right.
    template <typename T>
    T* child(const char* name) {
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // qWaitFor keeps processing events while it polls, so the run's queued signals reach the
    // window during the wait. After 10 s it gives up and returns false, and nodiscard makes
    // callers check that.
    [[nodiscard]] bool waitForIdle() {
        return QTest::qWaitFor([this] { return !window->runRunning(); }, 10000);
    }

    // Opens an inventory of these hosts (all Master) and waits until their profiles are read.
    void openInventory(const std::vector<int>& hosts) {
        // A header and then one "master" line for each host, for example three lines for hosts {1,
        // 2}.
        QString csv = QStringLiteral("address,role\n");
        for (const int host : hosts) {
            csv += address(host) + QStringLiteral(",master\n");
        }
        const QString path = dir.filePath(QStringLiteral("inventory.csv"));
        QFile file(path);
        // Truncate lets a second call in the same test replace the file, not add to it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(csv.toUtf8());
        file.close();
        // The path becomes the answer to the window's OpenInventory file question, which
        // openInventoryClicked asks.
        files[static_cast<int>(FileQuestion::OpenInventory)] = path;
        window->openInventoryClicked();
        // Opening starts a read of the rows, and the row count is checked only after that run is
        // idle; a refused file would leave the table at its old size.
        ASSERT_TRUE(waitForIdle());
        ASSERT_EQ(window->model().rowCount(), static_cast<int>(hosts.size()));
    }

    // An apply to two checked terminals that holds after the first until it is stopped.
    void startHeldApply() {
        // Both rows are checked, and holdUntilStop makes the fake hold the run after the first
        // terminal until Stop reaches it.
        openInventory({1, 2});
        check({1, 2});
        fake.holdUntilStop = true;
        // The window is shown so that a later close() has a visible window to hide or keep.
        window->show();
        window->applyClicked();
        ASSERT_TRUE(QTest::qWaitFor([this] { return fake.holding(); }, 5000));
        // The apply has already asked its one question, so it is cleared and tests count only what
        // closing asks.
        questions.clear();
    }

    // Hosts are turned into rows through rowOf, because a row number follows the model's order,
    // not the host number.
    void check(const std::vector<int>& hosts, bool checked = true) {
        QList<int> rows;
        for (const int host : hosts) {
            rows.append(window->model().rowOf(address(host)));
        }
        window->model().setChecked(rows, checked);
    }

    // Gives the text the State column shows for a host, such as "queued", "writing", "done" or one
    // starting with "stopped".
    QString stateOf(int host) const {
        auto& model = window->model();
        return model.data(model.index(model.rowOf(address(host)), SiteTableModel::StateColumn))
            .toString();
    }

    // Only files matching the report name pattern are counted. A runs folder that was never made
    // gives an empty list.
    QStringList reportFiles() const {
        return QDir(runsFolder())
            .entryList({QStringLiteral("pairvane-report-*.json")}, QDir::Files);
    }

    QTemporaryDir dir;
    FakeEngine fake;
    std::unique_ptr<SiteWindow> window;
    QStringList questions;
    bool answer = true;
    // Taken from the front one at a time by the confirm lambda.
    QList<bool> answers;  // the next answers, before `answer`
    std::vector<FileQuestion> fileQuestions;
    // Keyed by FileQuestion cast to int; a question with no entry gets an empty path.
    QMap<int, QString> files;
    std::vector<RunKind> ended;
};

// The names a script and a screen reader find, before anything has run.
TEST_F(SiteWindowTest, ControlsCarryTheirFixedNames) {
    EXPECT_EQ(window->objectName(), u"SiteWindow");
    EXPECT_EQ(window->windowTitle(), u"Pairvane Site");
    // Its own icon, drawn from the pictures compiled in.
    EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());
    // Six sizes, the same six that the next test compares picture by picture.
    EXPECT_EQ(window->windowIcon().availableSizes().size(), 6);
    EXPECT_EQ(child<QLineEdit>("rangeEdit")->accessibleName(), u"Address range");
    EXPECT_EQ(child<QTableView>("terminalsView")->accessibleName(), u"Terminals");
    // The captions on Apply and Retry carry counts, and both are zero before anything is checked
    // or run.
    const struct {
        const char* objectName;
        const char* caption;
    } buttons[] = {
        {"discoverButton", "Discover"},
        {"stopButton", "Stop"},
        {"openInventoryButton", "Open inventory..."},
        {"saveInventoryButton", "Save inventory..."},
        {"applyButton", "Apply to 0 checked"},
        {"retryButton", "Retry failed (0)"},
        {"restartButton", "Restart"},
        {"restoreButton", "Restore..."},
        {"exportButton", "Export report..."},
        {"filterAll", "All"},
        {"filterDiffers", "Differs"},
        {"filterFailed", "Failed"},
        {"filterUnreachable", "Unreachable"},
    };
    for (const auto& button : buttons) {
        auto* found = child<QPushButton>(button.objectName);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text(), QString::fromLatin1(button.caption)) << button.objectName;
        // A button's accessible name must match its caption exactly, so a screen reader says what
        // the screen shows.
        EXPECT_EQ(found->accessibleName(), found->text()) << button.objectName;
    }
    // These widgets have no caption to compare with, so only a non-empty accessible name is
    // required.
    for (const char* name : {"searchEdit", "progressBar", "jobsSpin", "countsLabel"}) {
        auto* widget = child<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
    }
}

// The task bar shows what the desktop entry "Pairvane Site" shows, in every size it is drawn in,
// and not the one-terminal window's picture.
TEST_F(SiteWindowTest, TheWindowShowsTheSiteIcon) {
    const QIcon icon = window->windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        SCOPED_TRACE(size);
        const QImage drawing(QStringLiteral(":/site-icons/pairvane-site-%1.png").arg(size));
        ASSERT_FALSE(drawing.isNull());
        const QImage shown = icon.pixmap(QSize(size, size)).toImage();
        // Both images are converted to one format, so equality compares pixels and not how each
        // image is stored.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The site icon must differ from applicationIcon at each size, so the two windows cannot
        // be told apart only by their titles.
        EXPECT_NE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  applicationIcon()
                      .pixmap(QSize(size, size))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

TEST_F(SiteWindowTest, ApplyCaptionAndItsNameFollowTheCheckedRows) {
    openInventory({1, 2, 3});
    auto* apply = child<QPushButton>("applyButton");
    // openInventory gives rows a role but checks none, so Apply starts disabled.
    EXPECT_FALSE(apply->isEnabled());

    check({1, 3});
    EXPECT_EQ(apply->text(), u"Apply to 2 checked");
    EXPECT_EQ(apply->accessibleName(), u"Apply to 2 checked");
    EXPECT_TRUE(apply->isEnabled());
    // Restart is enabled by the same checked rows as Apply and is disabled again when none are
    // left.
    EXPECT_TRUE(child<QPushButton>("restartButton")->isEnabled());

    check({1}, false);
    EXPECT_EQ(apply->text(), u"Apply to 1 checked");
    EXPECT_EQ(apply->accessibleName(), u"Apply to 1 checked");

    // Unchecking the last row brings back the zero caption, and both buttons are disabled.
    check({3}, false);
    EXPECT_EQ(apply->text(), u"Apply to 0 checked");
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(child<QPushButton>("restartButton")->isEnabled());
}

TEST_F(SiteWindowTest, AnOpenedInventoryHasItsProfilesRead) {
    // The fake reads a differing value only at host 2, so host 1 already holds what its Master
    // role wants.
    fake.differs = {address(2)};
    openInventory({1, 2});
    // The single plan call is the read that opening starts, with targets in inventory order.
    ASSERT_EQ(fake.planCalls().size(), 1u);
    std::vector<QString> expected{address(1), address(2)};
    EXPECT_EQ(addressesOf(fake.planCalls()[0]), expected);
    // The read leaves no row "reading" behind.
    EXPECT_TRUE(window->model().countsText().isEmpty())
        << window->model().countsText().toStdString();
    // Rows 0 and 1 are the whole table: one differs, and both were read, so notRead is 0.
    const auto preview = window->model().previewApply({0, 1});
    EXPECT_EQ(preview.differing, 1);
    EXPECT_EQ(preview.notRead, 0);
}

TEST_F(SiteWindowTest, ABadInventoryIsRefusedNamingItsFileAndNothingIsRead) {
    // An inventory is opened first, so there is a table that the refused file must leave in place.
    openInventory({1});
    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The only address in this file has a first part above 255, so the inventory is refused as it
    // is parsed.
    file.write("address,role\n999.1.1.1,master\n");
    file.close();
    files[static_cast<int>(FileQuestion::OpenInventory)] = path;
    window->openInventoryClicked();
    // The refusal comes before any run starts, and the plan calls still number one, from the first
    // inventory's read.
    EXPECT_FALSE(window->runRunning());
    EXPECT_TRUE(window->statusText().contains(path)) << window->statusText().toStdString();
    // The table still shows the inventory that was open.
    EXPECT_EQ(window->model().rowCount(), 1);
    EXPECT_EQ(fake.planCalls().size(), 1u);
}

TEST_F(SiteWindowTest, ApplyShowsThePlanAsksOnceAndWritesOnlyTheCheckedRows) {
    // Two of three rows are checked, and only host 1 differs, so the question counts 2 terminals
    // and names the role option on 1.
    fake.differs = {address(1)};
    openInventory({1, 2, 3});
    check({1, 2});
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());

    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(u"2 terminals")) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(kRoleOption + QStringLiteral(" on 1")))
        << questions[0].toStdString();
    // One write call with exactly the checked rows, in table order; unchecked host 3 is absent.
    ASSERT_EQ(fake.writeCalls().size(), 1u);
    std::vector<QString> expected{address(1), address(2)};
    EXPECT_EQ(addressesOf(fake.writeCalls()[0]), expected);

    // The run's report is in the runs folder, as pairvane-site writes it for the same results.
    const QStringList reports = reportFiles();
    ASSERT_EQ(reports.size(), 1) << reports.join(u' ').toStdString();
    EXPECT_EQ(window->lastReportPath(), QDir(runsFolder()).filePath(reports[0]));
    QFile report(window->lastReportPath());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), site::reportJson(window->lastResults()));
    EXPECT_EQ(window->lastResults().size(), 2u);
    // A backup path is recorded on the rows the run wrote. Host 3 was not checked, so its row has
    // none.
    EXPECT_EQ(window->model().backupPath(window->model().rowOf(address(1))),
              window->lastBackupPath());
    EXPECT_TRUE(window->model().backupPath(window->model().rowOf(address(3))).isEmpty());
}

// Discovered terminals have no role until the installer gives them one: nothing is applied to
// them, and the question says so.
TEST_F(SiteWindowTest, ApplyLeavesRowsWithoutARoleAloneAndSaysSo) {
    // The fake finds terminals at just these two addresses, and rows from a discover come with no
    // role.
    fake.terminalsAt = {address(1), address(2)};
    window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))
        ->setText(address(1) + QStringLiteral("-") + address(2));
    window->discoverClicked();
    ASSERT_TRUE(waitForIdle());
    check({1, 2});

    // When no checked row has a role, the window asks nothing and starts nothing. Its status
    // mentions the role instead.
    window->applyClicked();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(window->runRunning());
    EXPECT_TRUE(window->statusText().contains(u"role")) << window->statusText().toStdString();

    // Once host 2 has a role, the run goes ahead. The one question reports the other checked row
    // as having no role, the write reaches host 2 only, and Retry counts 0 because a row left
    // alone is not a failure.
    window->model().setRole({window->model().rowOf(address(2))}, Role::Slave);
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(u"1 terminal has no role chosen"))
        << questions[0].toStdString();
    ASSERT_EQ(fake.writeCalls().size(), 1u);
    std::vector<QString> expected{address(2)};
    EXPECT_EQ(addressesOf(fake.writeCalls()[0]), expected);
    EXPECT_EQ(child<QPushButton>("retryButton")->text(), u"Retry failed (0)");
}

TEST_F(SiteWindowTest, ADeclinedQuestionWritesNothing) {
    openInventory({1, 2});
    check({1, 2});
    answer = false;
    // The same "no" is given to Apply and then to Restart through member function pointers. Each
    // asks exactly once and starts no run, and neither reaches the engine nor writes a report.
    for (auto press : {&SiteWindow::applyClicked, &SiteWindow::restartClicked}) {
        questions.clear();
        (window.get()->*press)();
        EXPECT_EQ(questions.size(), 1);
        EXPECT_FALSE(window->runRunning());
    }
    EXPECT_TRUE(fake.writeCalls().empty());
    EXPECT_TRUE(fake.restartCalls().empty());
    EXPECT_TRUE(reportFiles().isEmpty());
}

TEST_F(SiteWindowTest, AWriteRunThatCannotStartSaysWhyAndLeavesTheRowsAsTheyWere) {
    openInventory({1, 2});
    check({1, 2});
    // refuseWrite makes the fake refuse to start the write run, with this reason. The status must
    // carry the reason and say that no terminal was dialled.
    fake.refuseWrite = QStringLiteral("backup file /nowhere/b.json: no such folder");
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(window->statusText().contains(fake.refuseWrite))
        << window->statusText().toStdString();
    EXPECT_TRUE(window->statusText().contains(u"No terminal was dialled"));
    // No row is left showing "queued" by a run that never began.
    EXPECT_NE(stateOf(1), u"queued");
    EXPECT_NE(stateOf(2), u"queued");
    EXPECT_TRUE(window->lastResults().empty());
    EXPECT_TRUE(reportFiles().isEmpty());
    // With no results, Export has nothing to write. Apply stays enabled so the installer can try
    // again.
    EXPECT_FALSE(child<QPushButton>("exportButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("applyButton")->isEnabled());
}

// The report is the run's record: a run that could not keep it does not start.
TEST_F(SiteWindowTest, ARunsFolderThatCannotHoldTheReportStopsTheRunBeforeAnyTerminal) {
    // A plain file takes the runs folder's name, so no report can be written there. The window is
    // rebuilt over that path with its own engine and lambdas, and confirm always says yes without
    // recording anything.
    const QString notAFolder = dir.filePath(QStringLiteral("taken"));
    QFile taken(notAFolder);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    window = std::make_unique<SiteWindow>(notAFolder);
    window->run().engine = fake.engine();
    window->confirm = [](const QString&) { return true; };
    window->chooseFile = [this](FileQuestion question) {
        return files.value(static_cast<int>(question));
    };
    openInventory({1, 2});
    check({1, 2});
    // Both write kinds, apply and restart, must stop before any terminal, naming the path and
    // saying no terminal was dialled.
    for (auto press : {&SiteWindow::applyClicked, &SiteWindow::restartClicked}) {
        (window.get()->*press)();
        ASSERT_TRUE(waitForIdle());
        EXPECT_TRUE(window->statusText().contains(notAFolder))
            << window->statusText().toStdString();
        EXPECT_TRUE(window->statusText().contains(u"No terminal was dialled"));
    }
    EXPECT_TRUE(fake.writeCalls().empty());
    EXPECT_TRUE(fake.restartCalls().empty());
    EXPECT_TRUE(window->lastResults().empty());
}

TEST_F(SiteWindowTest, RetryRerunsExactlyTheRowsThatFailedInTheLastAction) {
    openInventory({1, 2, 3, 4});
    // Host 2 is refused and host 3 busy, host 1 succeeds, and host 4 is not checked, so Retry
    // counts 2.
    fake.outcomes = {{address(2), TerminalStatus::Refused}, {address(3), TerminalStatus::Busy}};
    check({1, 2, 3});
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());
    auto* retry = child<QPushButton>("retryButton");
    EXPECT_EQ(retry->text(), u"Retry failed (2)");
    EXPECT_EQ(retry->accessibleName(), u"Retry failed (2)");
    EXPECT_TRUE(retry->isEnabled());

    // With the outcomes cleared the retry succeeds. It asks its own question, and its write call
    // holds exactly hosts 2 and 3.
    fake.outcomes.clear();
    questions.clear();
    window->retryClicked();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(questions.size(), 1);
    ASSERT_EQ(fake.writeCalls().size(), 2u);
    std::vector<QString> expected{address(2), address(3)};
    EXPECT_EQ(addressesOf(fake.writeCalls()[1]), expected);
    // After a clean retry nothing is left to retry, so the count is 0 and the button is disabled.
    EXPECT_EQ(retry->text(), u"Retry failed (0)");
    EXPECT_FALSE(retry->isEnabled());
    // The export holds the retry's rows: the run it reran.
    EXPECT_EQ(window->lastResults().size(), 2u);
}

TEST_F(SiteWindowTest, TheChipsAndTheSearchChooseTheRowsTheTableShows) {
    // After this apply, host 3 has failed and host 2 still differs because it was not checked,
    // while host 1 was written. So Failed shows 1 row, Differs 1, Unreachable 0 and All 3.
    fake.differs = {address(2)};
    openInventory({1, 2, 3});
    fake.outcomes = {{address(3), TerminalStatus::Refused}};
    check({1, 3});
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());
    // This is the view's model, which counts only the rows shown, not window->model(), which
    // always holds all three.
    const QAbstractItemModel* shown = child<QTableView>("terminalsView")->model();
    const struct {
        const char* chip;
        QString search;
        int rows;
    } cases[] = {
        {"filterFailed", QString(), 1},
        {"filterDiffers", QString(), 1},
        {"filterUnreachable", QString(), 0},
        {"filterAll", QString(), 3},
        {"filterAll", QStringLiteral("127.79.3.3"), 1},
        {"filterFailed", QStringLiteral("127.79.3.1"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.search.toStdString());
        // The search narrows what the chip lets through: under All, the first search text matches
        // one row; under Failed, the second matches none.
        child<QPushButton>(c.chip)->click();
        child<QLineEdit>("searchEdit")->setText(c.search);
        // Clicking a chip leaves it checked, so the chips act as one choice.
        EXPECT_TRUE(child<QPushButton>(c.chip)->isChecked());
        EXPECT_EQ(shown->rowCount(), c.rows);
    }
}

TEST_F(SiteWindowTest, RetryOfARestartRestartsAgainAndWritesNothing) {
    openInventory({1, 2});
    // The restart is refused at host 1 only, so Retry counts 1.
    fake.outcomes = {{address(1), TerminalStatus::Refused}};
    check({1, 2});
    window->restartClicked();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(child<QPushButton>("retryButton")->text(), u"Retry failed (1)");
    // The retry repeats the kind of the last action, a restart, for host 1 alone, and no write
    // call is ever made.
    window->retryClicked();
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(fake.restartCalls().size(), 2u);
    std::vector<QString> expected{address(1)};
    EXPECT_EQ(addressesOf(fake.restartCalls()[1]), expected);
    EXPECT_TRUE(fake.writeCalls().empty());
}

TEST_F(SiteWindowTest, StopStartsNoNewTerminalAndTheWindowComesBack) {
    openInventory({1, 2, 3});
    check({1, 2, 3});
    // The fake holds after the first terminal, so the run can be watched midway: host 1 done, host
    // 2 writing, host 3 queued.
    fake.holdUntilStop = true;
    window->applyClicked();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.holding(); }, 5000));
    // Each row shows where its terminal is, once the next batch is drawn.
    ASSERT_TRUE(QTest::qWaitFor([this] { return stateOf(2) == u"writing"; }, 5000))
        << stateOf(2).toStdString();
    EXPECT_EQ(stateOf(1), u"done");
    EXPECT_EQ(stateOf(3), u"queued");
    auto* stop = child<QPushButton>("stopButton");
    // While the run goes, only Stop is enabled among these; Apply and Discover are disabled.
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(child<QPushButton>("applyButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("discoverButton")->isEnabled());

    stop->click();
    // Stop is disabled as soon as it is pressed, so a stop already asked for cannot be pressed
    // again.
    EXPECT_FALSE(stop->isEnabled());
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(fake.writeSawStop());
    // Results stay in row order. Host 2 was being written when Stop came and still finished Done,
    // while host 3 had not started and is Stopped.
    ASSERT_EQ(window->lastResults().size(), 3u);
    EXPECT_EQ(window->lastResults()[0].outcome, TerminalStatus::Done);
    EXPECT_EQ(window->lastResults()[1].outcome, TerminalStatus::Done);
    EXPECT_EQ(window->lastResults()[2].outcome, TerminalStatus::Stopped);
    EXPECT_TRUE(stateOf(3).startsWith(u"stopped")) << stateOf(3).toStdString();
    EXPECT_TRUE(child<QPushButton>("applyButton")->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // A stopped run is still reported.
    EXPECT_EQ(reportFiles().size(), 1);
}

// Closing during a write run asks; a yes stops the run as Stop does and closes the window only
// once the run's report is written; a no leaves the run going.
TEST_F(SiteWindowTest, ClosingDuringARunAsksThenStopsAndClosesAfterTheReport) {
    startHeldApply();
    answer = true;
    // A "yes" requests a stop but does not hide the window; it stays shown until the run ends.
    window->close();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->run().stopRequested());
    // A second close while it stops asks nothing more.
    window->close();
    EXPECT_EQ(questions.size(), 1);
    // The window hides only after the run is idle, and by then the report file exists.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 10000));
    EXPECT_FALSE(window->runRunning());
    EXPECT_TRUE(fake.writeSawStop());
    EXPECT_EQ(reportFiles().size(), 1);
    EXPECT_TRUE(QFile::exists(window->lastReportPath()));
}

TEST_F(SiteWindowTest, ClosingDuringARunAndSayingNoLeavesTheRunGoing) {
    startHeldApply();
    // A "no" leaves the run going with no stop requested.
    answer = false;
    window->close();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->runRunning());
    EXPECT_FALSE(window->run().stopRequested());
    // The run is then stopped with Stop, which is not a close, so the window stays shown.
    window->stopClicked();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(window->isVisible());
}

// Only a run that writes is worth a question: a discover or a read just stops, and the window
// closes once it has.
TEST_F(SiteWindowTest, ClosingDuringAReadStopsItWithoutAsking) {
    openInventory({1, 2});
    // The second open reads the same inventory again, because the file answer is still set, and
    // holdReads holds that read.
    fake.holdReads = true;
    window->show();
    window->openInventoryClicked();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fake.holding(); }, 5000));
    questions.clear();
    // Closing during a read asks nothing; the read stops, and the window then hides.
    window->close();
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 10000));
    EXPECT_FALSE(window->runRunning());
}

TEST_F(SiteWindowTest, DiscoverShowsWhatItTriedAndReadsWhatItFound) {
    fake.terminalsAt = {address(2), address(3)};
    // The range covers four addresses and the fake answers at two, so the discover is handed 4 and
    // the table gets 2 rows.
    window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))
        ->setText(address(1) + QStringLiteral("-") + address(4));
    window->discoverClicked();
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(fake.discoverCalls().size(), 1u);
    EXPECT_EQ(fake.discoverCalls()[0].size(), 4u);
    EXPECT_EQ(window->model().rowCount(), 2);
    // The bar's maximum is 2, set by the read of the found rows that followed the discover, not 4
    // from the discover.
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 2);  // the read that followed
    ASSERT_EQ(fake.planCalls().size(), 1u);
    std::vector<QString> expected{address(2), address(3)};
    EXPECT_EQ(addressesOf(fake.planCalls()[0]), expected);
    // Both runs end in this order, Discover first and then its Read.
    const std::vector<RunKind> runs{RunKind::Discover, RunKind::Read};
    EXPECT_EQ(ended, runs);
}

TEST_F(SiteWindowTest, DiscoverTellsTheTriedAndFoundCountsOnTheProgressBar) {
    fake.terminalsAt = {address(2)};
    window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))
        ->setText(address(1) + QStringLiteral("-") + address(3));
    // As each batch is drawn: the read that follows the discover shows its own progress.
    std::vector<QString> formats;
    // The bar's format is recorded at each batch of events. The discover's "3 of 3 tried · 1
    // found" need only appear among the formats, because the read's own progress replaces it
    // later.
    QObject::connect(&window->run(), &SiteRun::eventsArrived, window.get(),
                     [&] { formats.push_back(child<QProgressBar>("progressBar")->format()); });
    window->discoverClicked();
    ASSERT_TRUE(waitForIdle());
    EXPECT_NE(std::find(formats.begin(), formats.end(),
                        QStringLiteral("3 of 3 addresses tried · 1 found")),
              formats.end());
}

TEST_F(SiteWindowTest, ARangeTheParserRefusesStartsNothingAndSaysWhy) {
    // Each range is refused before any run: an empty one, one with a part out of range, a block
    // above the cap (the message gives 4096), and one whose ends are reversed. The message echoes
    // the input, and the empty range is told by the word "range".
    const struct {
        QString range;
        QString inMessage;
    } cases[] = {
        {QString(), QStringLiteral("range")},
        {QStringLiteral("127.79.3.300"), QStringLiteral("127.79.3.300")},
        {QStringLiteral("127.0.0.0/8"), QStringLiteral("4096")},  // over the cap
        {QStringLiteral("127.79.3.9-127.79.3.1"), QStringLiteral("127.79.3.9-127.79.3.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))->setText(c.range);
        window->discoverClicked();
        EXPECT_FALSE(window->runRunning());
        // Parser messages must not send the installer to command-line options, which this window
        // does not have.
        EXPECT_FALSE(window->statusText().contains(u"--")) << "the window has no options";
        EXPECT_TRUE(window->statusText().contains(c.inMessage))
            << window->statusText().toStdString();
    }
    EXPECT_TRUE(fake.discoverCalls().empty());
}

TEST_F(SiteWindowTest, SpaceTogglesTheSelectedRowsAndCtrlATakesThemAll) {
    openInventory({1, 2, 3});
    window->show();
    auto* view = child<QTableView>("terminalsView");
    view->setFocus();
    view->selectRow(0);
    // With one row selected, Space checks just that row.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(window->model().checkedRows().size(), 1);
    EXPECT_EQ(child<QPushButton>("applyButton")->text(), u"Apply to 1 checked");

    // Ctrl+A selects all three, and Space then checks all three. A flip of each row would have
    // unchecked row 0 and left 2, so Space checks the whole selection when some of it is
    // unchecked, and unchecks it when it is all checked.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(window->model().checkedRows().size(), 3);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(window->model().checkedRows().isEmpty());
}

TEST_F(SiteWindowTest, TheRoleKeysSetTheRoleOfTheWholeSelection) {
    // The fake differs at all three hosts, so each row has values read for the preview.
    fake.differs = {address(1), address(2), address(3)};
    openInventory({1, 2, 3});
    window->show();
    // Shortcuts reach only the active window.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* view = child<QTableView>("terminalsView");
    view->setFocus();
    // The first two rows shown, hosts 1 and 2, are selected together; host 3 is not.
    view->selectRow(0);
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Ctrl+L gives the selection Slave, and Ctrl+M later gives it Master; a row outside the
    // selection keeps its role.
    QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
    auto& model = window->model();
    EXPECT_EQ(model.role(model.rowOf(address(1))), Role::Slave);
    EXPECT_EQ(model.role(model.rowOf(address(2))), Role::Slave);
    EXPECT_EQ(model.role(model.rowOf(address(3))), Role::Master);
    // The fake read "2" where Master wants "1" and Slave "0": all three still differ, and the
    // plan to apply says so for the new roles at once, without a read.
    EXPECT_EQ(model.previewApply({0, 1, 2}).differing, 3);

    QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(model.role(model.rowOf(address(1))), Role::Master);
    EXPECT_EQ(model.role(model.rowOf(address(2))), Role::Master);
}

TEST_F(SiteWindowTest, RestoreWritesTheCheckedRowsThatTheBackupHoldsWithTheirSavedValues) {
    openInventory({1, 2, 3});
    const QString backup = dir.filePath(QStringLiteral("backup.json"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The backup holds hosts 1 and 3, with 7 and 8 for the option; host 2 is missing from it.
    file.write(QStringLiteral("{\"backup\": [\n"
                              "{\"address\": \"%1\", \"serialNumber\": \"SN-%1\", \"options\": "
                              "{\"~ACWiegand\": \"7\"}}\n"
                              ",{\"address\": \"%2\", \"serialNumber\": \"SN-%2\", \"options\": "
                              "{\"~ACWiegand\": \"8\"}}\n"
                              "]}\n")
                   .arg(address(1), address(3))
                   .toUtf8());
    file.close();
    files[static_cast<int>(FileQuestion::OpenBackup)] = backup;
    // Hosts 1 and 2 are checked. Host 2 is not in the backup, so the question counts 1 terminal,
    // and host 3 is in the backup but unchecked.
    check({1, 2});
    window->restoreClicked();
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(u"1 terminal")) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(u"not in this backup")) << questions[0].toStdString();
    const auto calls = fake.writeCalls();
    // Only host 1 is written, with its saved serial and value 7. The value is read back under
    // kRoleOption, the option the file names.
    ASSERT_EQ(calls.size(), 1u);
    const auto& targets = calls[0];
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].address, address(1));
    EXPECT_EQ(targets[0].serialNumber, QStringLiteral("SN-") + address(1));
    EXPECT_EQ(FakeEngine::valueOf(targets[0], kRoleOption), u"7");
}

// A backup entry without a serial number is written only when the installer says the terminal
// now at its address may take it; otherwise it stays refused, with its reason, and is not dialled.
TEST_F(SiteWindowTest, RestoreAsksBeforeWritingAnEntryThatHasNoSerialNumber) {
    const QString backup = dir.filePath(QStringLiteral("backup-no-serial.json"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"backup\": [\n"
                              "{\"address\": \"%1\", \"serialNumber\": \"\", \"options\": "
                              "{\"~ACWiegand\": \"7\"}}\n"
                              "]}\n")
                   .arg(address(1))
                   .toUtf8());
    file.close();
    // Each round rebuilds the window through SetUp, but the fake keeps its calls, so a round's
    // write is counted from `before`.
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "not allowed");
        SetUp();
        openInventory({1});
        files[static_cast<int>(FileQuestion::OpenBackup)] = backup;
        check({1});
        questions.clear();
        // The first answer decides whether the entry without a serial may be written, and the
        // second says yes to the apply question.
        answers = {allow, true};
        const auto before = fake.writeCalls().size();
        window->restoreClicked();
        ASSERT_TRUE(waitForIdle());
        ASSERT_EQ(questions.size(), 2);
        EXPECT_TRUE(questions[0].contains(address(1))) << questions[0].toStdString();
        const auto calls = fake.writeCalls();
        // Both rounds hand the engine the one target. Only the refusal differs: it is empty when
        // the installer allowed the entry.
        ASSERT_EQ(calls.size(), before + 1);
        ASSERT_EQ(calls.back().size(), 1u);
        EXPECT_EQ(calls.back()[0].refusal.isEmpty(), allow)
            << calls.back()[0].refusal.toStdString();
    }
}

TEST_F(SiteWindowTest, ExportWritesTheLastRunsReportByTheFilesExtension) {
    openInventory({1, 2});
    check({1, 2});
    // With host 2 refused, there are results to export and they are not all Done.
    fake.outcomes = {{address(2), TerminalStatus::Refused}};
    window->applyClicked();
    ASSERT_TRUE(waitForIdle());
    const struct {
        QString name;
        bool written;
    } cases[] = {{QStringLiteral("out.json"), true},
                 {QStringLiteral("out.csv"), true},
                 {QStringLiteral("out.txt"), false}};
    // The extension chooses the format, .json giving site::reportJson and .csv site::reportCsv.
    // Any other extension writes no file, and the status names the path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name);
        files[static_cast<int>(FileQuestion::ExportReport)] = path;
        window->exportClicked();
        ASSERT_EQ(QFile::exists(path), c.written) << window->statusText().toStdString();
        if (!c.written) {
            EXPECT_TRUE(window->statusText().contains(path));
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.name.endsWith(u".json")
                                      ? site::reportJson(window->lastResults())
                                      : site::reportCsv(window->lastResults()));
    }
}

TEST_F(SiteWindowTest, TheRangeJobsAndColumnsAreRememberedForTheNextWindow) {
    // Range, job count, a hidden column and one column's width are changed, and then the window is
    // destroyed.
    window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))
        ->setText(QStringLiteral("127.79.3.0/29"));
    child<QSpinBox>("jobsSpin")->setValue(17);
    QHeaderView* header = child<QTableView>("terminalsView")->horizontalHeader();
    header->setSectionHidden(SiteTableModel::FirmwareColumn, true);
    header->resizeSection(SiteTableModel::ProductColumn, 211);
    window.reset();

    // The new window is built without clearing QSettings, so it starts from what the first one
    // stored.
    window = makeWindow();
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))->text(), u"127.79.3.0/29");
    EXPECT_EQ(child<QSpinBox>("jobsSpin")->value(), 17);
    header = child<QTableView>("terminalsView")->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(SiteTableModel::FirmwareColumn));
    EXPECT_FALSE(header->isSectionHidden(SiteTableModel::ProductColumn));
    EXPECT_EQ(header->sectionSize(SiteTableModel::ProductColumn), 211);
}

TEST_F(SiteWindowTest, SaveInventoryWritesTheTableAsAnInventoryWithItsRoles) {
    // Host 2 is set to Slave, so the saved file must carry a change made in the table and not only
    // the roles it was opened with.
    openInventory({1, 2});
    window->model().setRole({window->model().rowOf(address(2))}, Role::Slave);
    const QString path = dir.filePath(QStringLiteral("saved.csv"));
    files[static_cast<int>(FileQuestion::SaveInventory)] = path;
    window->saveInventoryClicked();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << window->statusText().toStdString();
    // The file is parsed with the same site::parseInventory that reads inventories, which returns
    // either the entries or an error.
    auto parsed = site::parseInventory(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(std::holds_alternative<std::vector<site::InventoryEntry>>(parsed));
    const auto& entries = std::get<std::vector<site::InventoryEntry>>(parsed);
    // The entries come back in table order, each with its role.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address.toString(), address(1));
    EXPECT_EQ(entries[0].role, Role::Master);
    EXPECT_EQ(entries[1].address.toString(), address(2));
    EXPECT_EQ(entries[1].role, Role::Slave);
}

}  // namespace
}  // namespace pairvane::site_gui
