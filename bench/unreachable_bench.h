#pragma once

// The real window, on the real network link, clicking "Connect" for a terminal that cannot be
// reached: the time from the click to the "Unable to connect to " box. A terminal that never
// answers is a loopback listener whose accept queue is full; a refused port is a loopback address
// where nothing listens on 4370. These are held against fixed limits, not a floor: the link's
// 3-second budget plus slack, and a tenth of a second.

#include "result_table.h"

#include <QString>

namespace pairvane::bench {

struct UnreachableBenchOptions {
    int silentRounds = 5;
    int refusedRounds = 50;
    // The window always dials port 4370; these stay clear of the addresses the tests use.
    QString silentAddress = QStringLiteral("127.0.0.31");
    QString refusedAddress = QStringLiteral("127.0.0.32");
};

ItemResult runUnreachableBench(const UnreachableBenchOptions& options);

}  // namespace pairvane::bench
