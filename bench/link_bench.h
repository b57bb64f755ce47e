#pragma once

// Connect and report, and the role update, through the real network link against the emulator on
// loopback, each held against a floor measured on the same link in the same round: the median
// round trip of a minimal request (READ_INFO), times the number of requests the action makes.
//
// The share of the update spent making writes durable is measured by running the same rounds,
// interleaved, against a second emulator whose state file lies on tmpfs, where making a file
// durable costs nothing; everything else (framing, the event log, writing and renaming the state
// file) is the same on both.

#include "bench/result_table.h"

#include <QString>

namespace pairvane::bench {

struct LinkBenchOptions {
    int rounds = 200;
    int probesPerRound = 16;  // minimal round trips timed per round for its floor
    QString diskDir;          // a folder on a real disk for the first emulator's state file
};

ItemResult runLinkBench(const LinkBenchOptions& options);

}  // namespace pairvane::bench
