/*
 * Runs the real pairvane-site as a child process for end-to-end tests, either directly or inside a
 * user and network namespace of its own made by `unshare -rn`. It waits with time limits and hands
 * back the exit code and the raw bytes of both streams. canUseOwnNetwork tries `unshare -rn true`
 * first, so that tests needing the namespace can skip where it is refused.
 */
#include "site/tests/site_process.h"

#include "tests/support/end_with_parent.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace pairvane::site::testing {

namespace {

constexpr int kSiteTimeoutMs = 90000;

}  // namespace

SiteOutput runSite(const QString& workDir, const QStringList& args, bool ownNetwork) {
    QProcess site;
    pairvane::testing::endWithThisProcess(site);
    site.setWorkingDirectory(workDir);
    if (ownNetwork) {
        site.start(QStringLiteral("unshare"),
                   QStringList{QStringLiteral("-rn"), QStringLiteral(PAIRVANE_SITE_PATH)} + args);
    } else {
        site.start(QStringLiteral(PAIRVANE_SITE_PATH), args);
    }
    SiteOutput output;
    if (!site.waitForStarted(10000)) {
        ADD_FAILURE() << "pairvane-site did not start: " << site.errorString().toStdString();
        return output;
    }
    // On timeout the child is killed and reaped, and the test is marked failed, but whatever
    // output was buffered is still returned.
    if (!site.waitForFinished(kSiteTimeoutMs)) {
        site.kill();
        site.waitForFinished();
        ADD_FAILURE() << "pairvane-site did not finish within " << kSiteTimeoutMs << " ms";
    }
    // A crash, or the kill above, yields -1, since exitCode() carries no meaning after a
    // CrashExit.
    output.exitCode = site.exitStatus() == QProcess::NormalExit ? site.exitCode() : -1;
    output.out = site.readAllStandardOutput();
    output.err = site.readAllStandardError();
    return output;
}

bool canUseOwnNetwork() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

}  // namespace pairvane::site::testing
