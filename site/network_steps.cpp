/*
 * Wraps each site step of the pairvane namespace with a fresh network SDK object for the one
 * terminal it works on. The SDK is registered as a live link for the whole step, so
 * interruptAllLinks can cut it from another thread. The LiveLink is declared after the SDK, so it
 * unregisters before the SDK is destroyed and the registry never holds a pointer to a destroyed
 * object.
 */
#include "site/network_steps.h"

#include "site/live_links.h"
#include "terminal_sdk/net_term_sdk.h"

namespace pairvane::site {

TerminalResult planTerminal(const QString& address, const OptionValues& desired,
                            const QString& expectedSerial, const StageReport& stage) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::planTerminal(sdk, address, desired, expectedSerial, stage);
}

TerminalResult applyTerminal(const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             BackupFile& backup, const std::atomic<bool>& stop,
                             ApplyAttempts& attempts, const StageReport& stage) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::applyTerminal(
        sdk, address, desired, expectedSerial, settings,
        [&backup](const QString& at, const QString& serialNumber, const OptionValues& current) {
            return backup.add({at, serialNumber, current, {}});
        },
        stop, attempts, stage);
}

TerminalResult restartOnlyTerminal(const QString& address, const QString& expectedSerial,
                                   const ApplySettings& settings, const std::atomic<bool>& stop,
                                   const StageReport& stage) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::restartOnlyTerminal(sdk, address, expectedSerial, settings, stop, stage);
}

DiscoveredTerminal discoverTerminal(const QString& address) {
    TNetTermSdk sdk;
    const LiveLink live(sdk);
    return pairvane::discoverTerminal(sdk, address);
}

}  // namespace pairvane::site
