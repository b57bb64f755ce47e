#pragma once

// The site tool on a lab (one emulator process, state on tmpfs when there is one, every reply
// 10 ms late to stand for a real network): a /24 discovered with 64 terminals in it, and again
// with 32 addresses that never answer; an apply to 256 terminals with --jobs 32 held against
// 8 x one terminal's apply in the same rounds; the tool's peak memory for 256 and 1,024
// terminals, which must follow the jobs, not the terminals. Then the apply to whole labs with a
// real network's round trip in front of each terminal (site_network_bench.h).

#include "bench/result_table.h"
#include "bench/site_network_bench.h"

#include <QString>

namespace pairvane::bench {

struct SiteBenchOptions {
    int rounds = 3;
    QString sitePath;  // the built pairvane-site
    // The round trips and lab sizes of the apply over a network; its rounds are `rounds`.
    SiteNetworkOptions network;
};

ItemResult runSiteBench(const SiteBenchOptions& options);

}  // namespace pairvane::bench
