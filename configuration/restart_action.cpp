#include "phase_dispatch.h"
#include "role_update.h"

namespace pairvane {

void restartAction(TTermSdk& sdk, TConfigurationView& view) {
    view.AddInfo(QStringLiteral("Terminal is restarting..."));
    // Whatever the terminal answers, there is nothing more to do from here: the installer
    // reconnects once it is back, and that connect opens a fresh link.
    sdk.RestartTerminal(kTerminalNumber);
    view.AddInfo(QStringLiteral("***** Completed *****"));
    view.setPhase(phaseConnect);
}

}  // namespace pairvane
