#pragma once

// The site tool applying to a whole lab behind a real network's round trip (delay_line.h in
// front of every terminal, the lab answering at once), with the tool's defaults, against the
// honest simple way (serial_apply.h) in the same rounds. Besides the times: the round trips per
// terminal, counted by the delay line from outside the programs; the most terminals the tool had
// in flight at once (connections open through the line at once); and the tool's memory per
// terminal in flight.

#include "bench/result_table.h"
#include "tests/support/delay_line.h"

#include <QString>

#include <optional>
#include <vector>

namespace pairvane::bench {

struct SiteNetworkOptions {
    int rounds = 3;
    std::vector<int> roundTripsMs{50, 10};
    std::vector<int> terminalCounts{64, 256, 500};  // each at most kMaxSiteNetworkTerminals
    int simpleThreads = 32;
    QString sitePath;  // the built pairvane-site
    QString workDir;   // inventories, reports and backups
    QString stateDir;  // the lab's state files
};

inline constexpr int kMaxSiteNetworkTerminals = 512;

// The line's counts once every connection through it has closed (or after a few seconds).
testing::DelayTally settledTally(const testing::DelayLine& line);

// Adds the figures and notes to `result`; what stopped it, if anything.
std::optional<QString> measureSiteOverNetwork(const SiteNetworkOptions& options,
                                              ItemResult& result);

}  // namespace pairvane::bench
