#pragma once

// What a running process holds, as Linux shows it under /proc: its open file descriptors and its
// resident memory. Other systems have no /proc; there the probe finds nothing.

#include <QtGlobal>

#include <optional>

namespace pairvane::testing {

struct ProcessFootprint {
    int openFds = 0;
    qint64 residentKb = 0;  // VmRSS
};

// The footprint of process `pid`, or nothing when /proc cannot tell (no such process, not Linux).
std::optional<ProcessFootprint> footprintOf(qint64 pid);

}  // namespace pairvane::testing
