// The window on the real engine against a pairvane-emulator lab: what a stand-in cannot show is
// that the engine's events, by index, land on the right rows, and that the window's run writes
// what pairvane-site would (the terminal's options, the backup, the report) to the terminals
// checked and no others.

#include "site/site_report.h"
#include "site_gui/site_table_model.h"
#include "site_gui/site_window.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace pairvane::site_gui {
namespace {

using pairvane::testing::EmulatorProcess;
using pairvane::testing::siteWindowTestAddress;

QString at(int host) {
    return siteWindowTestAddress(host);
}

class SiteWindowLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        window = std::make_unique<SiteWindow>(dir.filePath(QStringLiteral("runs")));
        window->confirm = [this](const QString& question) {
            questions.append(question);
            return true;
        };
        window->chooseFile = [](FileQuestion) { return QString(); };
    }

    QString stored(const QString& address, const QString& option) {
        QFile in(lab.labStateFile(address));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        return QJsonDocument::fromJson(in.readAll())
            .object()[QStringLiteral("options")][option]
            .toString();
    }

    [[nodiscard]] bool waitForIdle(int timeoutMs = 60000) {
        return QTest::qWaitFor([this] { return !window->runRunning(); }, timeoutMs);
    }

    QTemporaryDir dir;
    EmulatorProcess lab;
    std::unique_ptr<SiteWindow> window;
    QStringList questions;
};

TEST_F(SiteWindowLabTest, DiscoverReadApplyToTheCheckedRowOnlyWithItsBackupAndReport) {
    ASSERT_TRUE(lab.startLab(at(11) + u'-' + at(13))) << lab.errorText().toStdString();
    window->findChild<QLineEdit*>(QStringLiteral("rangeEdit"))->setText(at(10) + u'-' + at(14));
    window->discoverClicked();
    ASSERT_TRUE(waitForIdle()) << window->statusText().toStdString();

    SiteTableModel& model = window->model();
    ASSERT_EQ(model.rowCount(), 3) << window->statusText().toStdString();
    QList<int> all;
    for (const int host : {11, 12, 13}) {
        const int row = model.rowOf(at(host));
        ASSERT_GE(row, 0) << host;
        EXPECT_FALSE(model.serialNumber(row).isEmpty()) << host;
        // Read after the discover: the values each terminal holds are known.
        EXPECT_TRUE(model.currentValues(row).has_value()) << host;
        all.append(row);
    }
    model.setRole(all, Role::Master);
    // A fresh terminal holds the Slave's value of the role option: every Master differs.
    EXPECT_EQ(model.previewApply(all).differing, 3);
    EXPECT_EQ(stored(at(12), kRoleOption), u"0");

    model.setChecked({model.rowOf(at(12))}, true);
    window->applyClicked();
    ASSERT_EQ(questions.size(), 1);
    ASSERT_TRUE(waitForIdle()) << window->statusText().toStdString();

    EXPECT_EQ(stored(at(12), kRoleOption), u"1");
    EXPECT_EQ(stored(at(11), kRoleOption), u"0");
    EXPECT_EQ(stored(at(13), kRoleOption), u"0");
    EXPECT_TRUE(lab.leftEnabled(at(12)));

    ASSERT_EQ(window->lastResults().size(), 1u);
    EXPECT_EQ(window->lastResults()[0].address, at(12));
    EXPECT_EQ(window->lastResults()[0].outcome, TerminalStatus::Done);
    const int row = model.rowOf(at(12));
    ASSERT_TRUE(model.lastResult(row).has_value());
    EXPECT_EQ(model.lastResult(row)->outcome, TerminalStatus::Done);
    EXPECT_FALSE(model.lastResult(model.rowOf(at(11))).has_value());

    // The report in the runs folder is the run's, as pairvane-site writes it.
    QFile report(window->lastReportPath());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << window->statusText().toStdString();
    EXPECT_EQ(report.readAll(), site::reportJson(window->lastResults()));
    // The backup holds the checked terminal's values before the write, and only its.
    QFile backup(window->lastBackupPath());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly)) << window->statusText().toStdString();
    const QJsonArray entries =
        QJsonDocument::fromJson(backup.readAll()).object()[QStringLiteral("backup")].toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0][QStringLiteral("address")].toString(), at(12));
    EXPECT_EQ(entries[0][QStringLiteral("options")][kRoleOption].toString(), u"0");
    EXPECT_EQ(model.backupPath(row), window->lastBackupPath());
}

}  // namespace
}  // namespace pairvane::site_gui
