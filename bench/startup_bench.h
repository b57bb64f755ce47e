#pragma once

// Start-up of the program: the time from starting the process to its window being shown, and its
// peak memory at that moment, held round by round against a minimal Qt Widgets program with one
// window built in the same tree. The program is measured as pairvane-bench-startup-probe: its own
// set-up and window plus the probe of shown_probe.h, which the minimal program has too. Both run
// on the Qt platform the benchmark itself runs on.

#include "bench/result_table.h"

#include <QString>

namespace pairvane::bench {

struct StartupBenchOptions {
    int rounds = 30;
    QString programPath;
    QString minimalWindowPath;
};

ItemResult runStartupBench(const StartupBenchOptions& options);

}  // namespace pairvane::bench
