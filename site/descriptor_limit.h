#pragma once

// How many terminals the process's descriptor limit lets the tool have in flight. Each needs a
// socket and the duplicate through which a stop can drop it (terminal_sdk/link_interrupt.h); the
// rest of the program (standard streams, the backup, the report, Qt's own) needs a few more.

#include <cstdint>
#include <optional>

namespace pairvane::site {

inline constexpr int kDescriptorsPerTerminal = 2;
inline constexpr int kDescriptorReserve = 32;

// Raises the soft descriptor limit towards the hard one, as far as `wanted` descriptors. Returns
// the soft limit then in force; nothing where there is no such limit to read (Windows) or it is
// unlimited.
std::optional<std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted);

// The terminals a limit of `descriptors` allows in flight at once: at least 1 (a terminal whose
// socket cannot be made is then reported as a tool error, not skipped).
int terminalsAllowedBy(std::uint64_t descriptors);

// For a program that runs the site's steps: raises the soft limit as far as kMaxJobs terminals
// need (a limit raised as far as the hard one allows means fewer terminals wait their turn), once
// per process, and returns the terminals the limit then allows in flight.
int terminalsAllowedAtOnce();

}  // namespace pairvane::site
