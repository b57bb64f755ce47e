#include "phase_dispatch.h"

#include "role_update.h"
#include "terminal_report.h"

namespace pairvane {

bool Validation(TConfigurationView& view) {
    if (view.addressText().isEmpty()) {
        view.showMessage(MessageIcon::Error, QStringLiteral("Error"),
                         QStringLiteral("IP cannot be blank! "));
        return false;
    }
    return true;
}

void btnUpdateClick(TTermSdk& sdk, TConfigurationView& view) {
    if (!Validation(view)) {
        return;
    }
    switch (view.phase()) {
        case phaseConnect:
            connectAction(sdk, view);
            break;
        case phaseUpdate:
            updateAction(sdk, view);
            break;
        case phaseRestart:
            restartAction(sdk, view);
            break;
        default:
            break;
    }
}

void connectAction(TTermSdk& sdk, TConfigurationView& view) {
    view.clearLog();
    // Read once: the box and the log must name the address that was actually dialled.
    const QString address = view.addressText();
    if (!isTrue(sdk.OpenNetworkLink(address, kTerminalPort))) {
        view.showMessage(MessageIcon::Error, QStringLiteral("Error"),
                         QStringLiteral("Unable to connect to ") + address);
        return;
    }
    view.setPhase(phaseUpdate);
    view.AddInfo(QStringLiteral("Connected to ") + address);
    GetDeviceInfo(sdk, view);
}

}  // namespace pairvane
