#pragma once

// How much address space the process may still map under its memory limit (RLIMIT_AS). The site
// tool runs a thread per terminal in flight; under such a limit it stops creating threads while
// the rest of the space can still hold the work of those that started, since memory that runs
// out in the middle of a terminal's work may run out inside a library that cannot undo it.

#include <cstddef>
#include <optional>

namespace pairvane::site {

// The bytes left below the limit; nothing where there is no limit or it cannot be read (only
// Linux says how much a process has mapped).
std::optional<std::size_t> addressSpaceLeft();

}  // namespace pairvane::site
