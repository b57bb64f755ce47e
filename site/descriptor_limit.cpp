/*
 * Turns the process's descriptor limit into how many terminals may be in flight.
 * raiseDescriptorLimit lifts the soft limit, terminalsAllowedBy divides what remains after the
 * reserve, and terminalsAllowedAtOnce does both once per process.
 */
#include "site/descriptor_limit.h"

#include "site/site_runner.h"

#include <QtGlobal>

#include <algorithm>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace pairvane::site {

std::optional<std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted) {
#ifdef Q_OS_WIN
    // Windows counts sockets as handles, without a per-process limit of this kind.
    Q_UNUSED(wanted);
    return std::nullopt;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    // The target never falls below the current soft limit; with a finite hard limit it also stops
    // there, e.g. soft 1024, hard 4096, wanted 10000 gives 4096.
    const rlim_t target =
        limit.rlim_max == RLIM_INFINITY
            ? std::max<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(wanted))
            : std::clamp<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_cur, limit.rlim_max);
    if (target > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = target;
        // If the raise is refused, the old limit stays in force and is returned.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

int terminalsAllowedBy(std::uint64_t descriptors) {
    if (descriptors <= static_cast<std::uint64_t>(kDescriptorReserve + kDescriptorsPerTerminal)) {
        return 1;
    }
    // For example, 1024 descriptors allow (1024 - 32) / 2 = 496 terminals.
    const std::uint64_t allowed = (descriptors - kDescriptorReserve) / kDescriptorsPerTerminal;
    // The cap keeps the cast to int in range.
    return static_cast<int>(std::min<std::uint64_t>(allowed, 1u << 30));
}

int terminalsAllowedAtOnce() {
    // A static local is initialised once, even with several threads calling.
    static const int allowed = [] {
        const auto descriptors = raiseDescriptorLimit(
            static_cast<std::uint64_t>(kMaxJobs) * kDescriptorsPerTerminal + kDescriptorReserve);
        // Without a readable finite limit, kMaxJobs is allowed.
        return descriptors ? terminalsAllowedBy(*descriptors) : kMaxJobs;
    }();
    return allowed;
}

}  // namespace pairvane::site
