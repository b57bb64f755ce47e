#include "configuration/window_steps.h"
#include "configuration/terminal_report.h"
#include "terminal_sdk/net_term_sdk.h"
#include "tests/support/emulator_process.h"
#include "tests/support/headless_view.h"
#include "tests/support/process_probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

namespace pairvane::testing {
namespace {

// A thousand take about 10 s here and 20 s under the sanitizers on two shared cores, so the
// sanitizer build soaks as many; SOAK_CYCLES changes the count.
constexpr int kDefaultCycles = 1000;
// Allocator pools, Qt's lazily made objects and the emulator's first state file writes settle in
// the first cycles; growth is counted from here on.
constexpr int kWarmUpCycles = 50;
constexpr qint64 kAllowedGrowthKb = 1024;
// A broken link fails every cycle; a few failures say all there is to say.
constexpr int kFailuresBeforeGivingUp = 5;

int cycleCount() {
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("SOAK_CYCLES", &ok);
    return ok ? fromEnvironment : kDefaultCycles;
}

// The ten option lines the report shows once `profile` has been written; "Encryption" is written
// but not reported.
QStringList reportedLinesOf(const std::vector<OptionWrite>& profile) {
    QStringList lines;
    for (const auto& [name, value] : profile) {
        if (name != u"Encryption") {
            lines.append((name.startsWith(u'~') ? name.mid(1) : name) + QStringLiteral(": ") +
                         value);
        }
    }
    return lines;
}

// One installer's round, less the restart: connect and report, update, close. Returns what went
// wrong, or nothing. `previousOptions` empty: the report's option values are not checked.
QString runCycle(TNetTermSdk& sdk, HeadlessView& view, const EmulatorProcess& emulator, bool master,
                 const QStringList& previousOptions) {
    view.clearLog();
    view.master = master;
    view.currentPhase = phaseUpdate;
    try {
        if (!isTrue(sdk.OpenNetworkLink(emulator.address(), emulator.port()))) {
            return QStringLiteral("connect failed: ") + sdk.lastFailure();
        }
        view.report(sdk);
        if (view.log.size() != 15) {
            return QStringLiteral("the report had %1 lines instead of 15: %2")
                .arg(view.log.size())
                .arg(view.log.join(QStringLiteral(" | ")));
        }
        if (!previousOptions.isEmpty() && view.log.mid(5) != previousOptions) {
            return QStringLiteral("the report read back [%1] instead of the last profile [%2]")
                .arg(view.log.mid(5).join(QStringLiteral(" | ")),
                     previousOptions.join(QStringLiteral(" | ")));
        }
        view.click(sdk);
        if (view.boxes != QStringList{QStringLiteral("Update Tallygate Firmware Success.")} ||
            view.currentPhase != phaseRestart || view.hourglass) {
            return QStringLiteral("the update ended in phase %1 with the boxes [%2]: %3")
                .arg(view.currentPhase)
                .arg(view.boxes.join(QStringLiteral(" | ")), view.log.join(QStringLiteral(" | ")));
        }
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

// The emulator closes its side of a link on its own time after the reply to BYE, so its count is
// read once it holds at most `expectedFds` descriptors, or after two seconds.
ProcessFootprint settledFootprintOf(qint64 pid, int expectedFds) {
    const QDeadlineTimer deadline(2000);
    auto footprint = footprintOf(pid);
    while (footprint && footprint->openFds > expectedFds && !deadline.hasExpired()) {
        QThread::msleep(10);
        footprint = footprintOf(pid);
    }
    return footprint.value_or(ProcessFootprint{.openFds = -1, .residentKb = -1});
}

std::ostream& operator<<(std::ostream& out, const ProcessFootprint& footprint) {
    return out << footprint.openFds << " fds, " << footprint.residentKb << " kB resident";
}

TEST(Soak, ThousandCyclesKeepBothSidesFlatAndLeaveTheProfileStored) {
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "descriptors and resident memory are read from /proc";
#else
    const int cycles = cycleCount();
    ASSERT_GT(cycles, kWarmUpCycles)
        << "SOAK_CYCLES must leave cycles after the " << kWarmUpCycles << " of the warm-up";
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 terminal = emulator.process().processId();
    const auto idleTerminal = footprintOf(terminal);
    ASSERT_TRUE(idleTerminal.has_value());

    TNetTermSdk sdk;
    HeadlessView view;
    QStringList failures;
    QStringList lastProfile;
    ProcessFootprint warmSelf;
    ProcessFootprint warmTerminal;
    QElapsedTimer clock;
    clock.start();
    for (int cycle = 1; cycle <= cycles && failures.size() < kFailuresBeforeGivingUp; ++cycle) {
        // The role alternates so that every update changes what the terminal stores.
        const bool master = cycle % 2 == 1;
        const QString failure = runCycle(sdk, view, emulator, master, lastProfile);
        if (!failure.isEmpty()) {
            failures.append(QStringLiteral("cycle %1: %2").arg(cycle).arg(failure));
        }
        lastProfile = reportedLinesOf(roleProfile(master ? Role::Master : Role::Slave));
        if (cycle == kWarmUpCycles) {
            warmSelf = footprintOf(self).value_or(ProcessFootprint{});
            warmTerminal = settledFootprintOf(terminal, idleTerminal->openFds);
        }
    }
    const qint64 soakMs = clock.elapsed();
    ASSERT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    const ProcessFootprint endSelf = footprintOf(self).value_or(ProcessFootprint{});
    const ProcessFootprint endTerminal = settledFootprintOf(terminal, warmTerminal.openFds);
    std::cout << cycles << " cycles in " << soakMs << " ms\n"
              << "program:  after warm-up " << warmSelf << "; at the end " << endSelf << '\n'
              << "emulator: after warm-up " << warmTerminal << "; at the end " << endTerminal
              << '\n';

    EXPECT_EQ(endSelf.openFds, warmSelf.openFds);
    EXPECT_LE(endTerminal.openFds, warmTerminal.openFds);
#ifdef PAIRVANE_SOAK_SANITIZED
    // AddressSanitizer keeps freed blocks in quarantine, so resident memory grows by design here;
    // LeakSanitizer checks both sides for leaks at their exit instead.
    std::cout << "resident memory not compared: sanitizer build\n";
#else
    EXPECT_LT(endSelf.residentKb - warmSelf.residentKb, kAllowedGrowthKb);
    EXPECT_LT(endTerminal.residentKb - warmTerminal.residentKb, kAllowedGrowthKb);
#endif

    emulator.stop();
    EXPECT_EQ(emulator.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(emulator.process().exitCode(), 0) << emulator.log().right(2000).toStdString();

    QFile stateFile(emulator.stateFile());
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly)) << emulator.stateFile().toStdString();
    QJsonParseError parseError{};
    const QJsonDocument state = QJsonDocument::fromJson(stateFile.readAll(), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    const QJsonObject options = state.object().value(u"options").toObject();
    const bool lastMaster = cycles % 2 == 1;
    for (const auto& [name, value] : roleProfile(lastMaster ? Role::Master : Role::Slave)) {
        EXPECT_EQ(options.value(name).toString(), value) << name.toStdString();
    }
#endif
}

}  // namespace
}  // namespace pairvane::testing
