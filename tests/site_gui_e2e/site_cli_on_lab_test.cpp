// pairvane-site on the mixed lab: the reference the window is held to. Its apply must end each
// terminal as the lab's table says, write to the inventory's terminals and no others, and its
// rerun of the failed ones must touch nothing that was done.

#include "site/tests/site_process.h"
#include "tests/site_gui_e2e/lab_expectations.h"
#include "tests/site_gui_e2e/mixed_fault_lab.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pairvane::testing {
namespace {

using site::testing::runSite;

TEST(SiteCliOnMixedLab, ApplyEndsEachTerminalAsItsFaultSaysAndRetryRerunsOnlyTheFailed) {
    MixedFaultLab lab(0);
    ASSERT_TRUE(lab.start()) << lab.errorText().toStdString();
    QTemporaryDir work;
    const QString inventory = work.filePath(QStringLiteral("site.csv"));
    ASSERT_TRUE(lab.writeInventory(inventory, lab.runAddresses()));
    const auto before = stateSnapshot(lab);

    const auto first =
        runSite(work.path(), {QStringLiteral("apply"), inventory, QStringLiteral("--report"),
                              QStringLiteral("first.json"), QStringLiteral("--backup"),
                              QStringLiteral("backup.json")});
    EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();
    const auto rows = reportRows(work.filePath(QStringLiteral("first.json")));
    expectOutcomes(lab, rows, lab.runAddresses(), RunStage::First);
    expectWritesOnly(lab, lab.runAddresses(), doneAddresses(rows), before);

    // The rerun of what failed: the done terminals get no new link.
    const QStringList failed = lab.failedFirst();
    ASSERT_EQ(failed.size(), 5);
    const int hellosOfDone =
        lab.countIn(lab.address(1), "HELLO") + lab.countIn(lab.address(2), "HELLO");
    const auto retry =
        runSite(work.path(), {QStringLiteral("apply"), inventory, QStringLiteral("--only-failed"),
                              QStringLiteral("first.json"), QStringLiteral("--report"),
                              QStringLiteral("retry.json")});
    EXPECT_EQ(retry.exitCode, 1) << retry.err.toStdString();
    const auto retried = reportRows(work.filePath(QStringLiteral("retry.json")));
    expectOutcomes(lab, retried, failed, RunStage::Retry);
    EXPECT_EQ(lab.countIn(lab.address(1), "HELLO") + lab.countIn(lab.address(2), "HELLO"),
              hellosOfDone);
    expectWritesOnly(lab, lab.runAddresses(), doneAddresses(rows) + doneAddresses(retried), before);
}

}  // namespace
}  // namespace pairvane::testing
