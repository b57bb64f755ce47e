#pragma once

// The site window's apply against pairvane-site's on the same lab in the same rounds: the real
// window (offscreen, in this process, on the site engine) and the tool (a child process), each
// applying to every terminal of a lab behind a real network's round trip (delay_line.h), the
// order alternating round by round. Besides the times: the worst stall of the window's GUI thread
// during its apply (the largest gap between two ticks of a GUI-thread timer), and the round trips
// per terminal each cost, counted by the delay line from outside.

#include "bench/result_table.h"

#include <QString>

#include <optional>

namespace pairvane::bench {

struct SiteWindowBenchOptions {
    int rounds = 3;
    int terminals = 256;  // at most 256
    int roundTripMs = 50;
    QString sitePath;  // the built pairvane-site
    QString workDir;   // inventories, reports, backups and the window's runs folder
    QString stateDir;  // the lab's state files
};

// The whole item, in folders of its own (the lab's state on tmpfs when there is one).
ItemResult runSiteWindowBench(SiteWindowBenchOptions options);

// Adds the figures and notes to `result`; what stopped it, if anything.
std::optional<QString> measureSiteWindow(const SiteWindowBenchOptions& options, ItemResult& result);

}  // namespace pairvane::bench
