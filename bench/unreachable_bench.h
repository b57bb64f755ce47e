#pragma once

// The real window, on the real network link, clicking "Connect" for a terminal that cannot be
// reached: the time from the click to the "Unable to connect to " box. A terminal that never
// answers is a loopback listener whose accept queue is full; a refused port is a loopback address
// where nothing listens on 4370. These are held against fixed limits, not a floor: the link's
// 3-second budget plus slack, and a tenth of a second.

#include "bench/result_table.h"
#include "tests/support/reserved_addresses.h"

#include <QString>

namespace pairvane::bench {

struct UnreachableBenchOptions {
    int silentRounds = 5;
    int refusedRounds = 50;
    // The window always dials port 4370; these are the benchmark's own loopback addresses, clear
    // of the tests' and of where people run emulators.
    QString silentAddress = testing::reservedAddress(255, 31);
    QString refusedAddress = testing::reservedAddress(255, 32);
};

ItemResult runUnreachableBench(const UnreachableBenchOptions& options);

}  // namespace pairvane::bench
