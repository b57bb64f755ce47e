#pragma once

// A program a test starts must not outlive the test: a test binary killed with SIGKILL runs no
// destructor, and an emulator left behind (re-parented to init) keeps its address and port, so
// the next run's tests fail with "address already in use".

#include <QProcess>

namespace pairvane::testing {

// Makes `process`, once started, receive SIGTERM when the thread that starts it ends, however
// it ends (on Linux; elsewhere it does nothing). Start it from the test's main thread: the kernel
// watches the starting thread, not the whole process.
void endWithThisProcess(QProcess& process);

}  // namespace pairvane::testing
