#pragma once

// Connect and report, and the update, with a real network's round trip between the program and the
// terminal: through a delay line of ours (delay_line.h) to the emulator, at several round trips.
// Each figure is held against its limit measured in the same round on the same line:
// - connect and report: the TCP connect and one flight (HELLO and the fifteen reads), 2 round
// trips;
// - the update (disable and eleven writes in one flight, the box answered at once, then enable):
//   2 round trips plus the same update made in the same round straight to the terminal, without
//   the line, which is the terminal's own work (its durable writes) and the program's;
// - the real window (window_clicks.h), fresh each round, clicked from outside: on a terminal whose
//   state lies on tmpfs, so that its writes cost nothing, "Connect" from the click to the report's
//   last line drawn and "Update" from the click to its box, against 2 round trips; on the terminal
//   with durable writes, "Update" from the click to its end drawn, against the update's limit;
// - a terminal that speaks only version 1 (`pairvane-emulator --protocol 1`): connect and report in
//   round trips, and what the fallback adds to opening the link, in round trips.
// The round trip of each round is the median of a few minimal requests (READ_INFO) on the open link
// through the line.

#include "bench/result_table.h"

#include <QString>

#include <vector>

namespace pairvane::bench {

struct NetworkDelayBenchOptions {
    int rounds = 20;  // at each round trip
    std::vector<int> roundTripsMs{0, 1, 10, 50};
    int probesPerRound = 4;  // minimal round trips timed per round
    QString diskDir;         // a folder on a real disk for the terminal's state file
};

ItemResult runNetworkDelayBench(const NetworkDelayBenchOptions& options);

}  // namespace pairvane::bench
