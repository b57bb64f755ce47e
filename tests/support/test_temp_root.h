#pragma once

// Each test process keeps its temporary files (emulator state and logs, inventories, reports) in
// a folder of its own, <system temp>/pairvane-tests-PID, removed when the process ends normally.
// A test binary killed outright (SIGKILL, a timeout) cannot remove it, so every test process
// first removes the folders of test processes that no longer run: the next run cleans up after a
// killed one.

#include <QString>

namespace pairvane::testing {

// This process's folder, created (and the stale ones swept) on the first call.
QString testTempRoot();

// Makes the folder the process's temporary folder (TMPDIR), so that every QTemporaryDir of the
// tests, and the programs they start, lands in it. For a test binary's main(), before any test.
void useTestTempRoot();

// Removes each pairvane-tests-PID folder in `base` whose process no longer runs. The number
// removed.
int removeStaleTempRoots(const QString& base);

}  // namespace pairvane::testing
