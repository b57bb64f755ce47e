// Stands for a test binary: starts an emulator through the harness on a free port of 127.0.0.1,
// prints "emulator PID PORT FOLDER" (FOLDER: this process's test folder) and waits to be killed.
// With --sweep-only it only starts as a test process does (which removes stale test folders) and
// ends normally.

#include "tests/support/emulator_process.h"
#include "tests/support/test_temp_root.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pairvane::testing::useTestTempRoot();
    if (app.arguments().contains(QStringLiteral("--sweep-only"))) {
        return 0;
    }
    pairvane::testing::EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(emulator.errorText()));
        return 1;
    }
    std::printf("emulator %lld %d %s\n", emulator.process().processId(), emulator.port(),
                qPrintable(pairvane::testing::testTempRoot()));
    std::fflush(stdout);
    QThread::sleep(60);  // bounded: the test kills it long before
    return 2;
}
