#include "site/network_steps.h"

#include "site/live_links.h"
#include "terminal_sdk/net_term_sdk.h"

namespace pairvane::site {

TerminalResult planTerminal(const QString& address, const OptionValues& desired,
                            const QString& expectedSerial) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::planTerminal(sdk, address, desired, expectedSerial);
}

TerminalResult applyTerminal(const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             BackupFile& backup, const std::atomic<bool>& stop,
                             ApplyAttempts& attempts) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::applyTerminal(
        sdk, address, desired, expectedSerial, settings,
        [&backup](const QString& at, const QString& serialNumber, const OptionValues& current) {
            return backup.add({at, serialNumber, current, {}});
        },
        stop, attempts);
}

DiscoveredTerminal discoverTerminal(const QString& address) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::discoverTerminal(sdk, address);
}

}  // namespace pairvane::site
