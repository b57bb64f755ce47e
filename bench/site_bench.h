#pragma once

// The site tool on a lab (one emulator process, state on tmpfs when there is one, every reply
// 10 ms late to stand for a real network): a /24 discovered with 64 terminals in it, and again
// with 32 addresses that never answer; an apply to 256 terminals with --jobs 32 held against
// 8 x one terminal's apply in the same rounds; the tool's peak memory for 256 and 1,024
// terminals, which must follow the jobs, not the terminals. Then the same apply to 256 terminals
// with a real network's round trip in front of each (delay_line.h, no reply delay), on terminals
// that pipeline against terminals that speak only version 1, in the same rounds.

#include "bench/result_table.h"

#include <QString>

namespace pairvane::bench {

struct SiteBenchOptions {
    int rounds = 3;
    int networkRoundTripMs = 50;  // of the delay line in front of the apply over a network
    QString sitePath;             // the built pairvane-site
};

ItemResult runSiteBench(const SiteBenchOptions& options);

}  // namespace pairvane::bench
