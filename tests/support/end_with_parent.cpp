#include "tests/support/end_with_parent.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace pairvane::testing {

void endWithThisProcess(QProcess& process) {
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {  // the parent died before the line above took effect
            ::raise(SIGTERM);
        }
    });
#else
    Q_UNUSED(process);
#endif
}

}  // namespace pairvane::testing
