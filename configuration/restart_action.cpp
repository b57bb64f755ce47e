/*
 * Asks the terminal to restart and turns its answer into one log line, with restartAction driving
 * the window around that request: the busy cursor, the log before and after, and the move back to
 * the Connect phase.
 */
#include "configuration/restart_action.h"

#include "configuration/phase_dispatch.h"
#include "configuration/terminal_text.h"

namespace pairvane {

RestartOutcome restartTerminal(TTermSdk& sdk) {
    if (isTrue(sdk.RestartTerminal(kTerminalNumber))) {
        return {true, {}};
    }
    // The reason is read from the SDK right after the refused call, so it is the failure of this
    // request.
    return {false, sdk.lastFailure()};
}

QString restartOutcomeLine(const RestartOutcome& outcome) {
    if (outcome.taken) {
        return QStringLiteral("***** Completed *****");
    }
    return QStringLiteral("Terminal not restarted (%1)")
        .arg(outcome.reason.isEmpty() ? QStringLiteral("no reason given")
                                      : shownAsOneLine(outcome.reason));
}

void restartAction(TTermSdk& sdk, TConfigurationView& view) {
    view.AddInfo(QStringLiteral("Terminal is restarting..."));
    view.setHourglassCursor();
    RestartOutcome outcome;
    try {
        outcome = restartTerminal(sdk);
    } catch (...) {
        view.restoreCursor();
        throw;
    }
    view.AddInfo(restartOutcomeLine(outcome));
    view.restoreCursor();
    view.setPhase(phaseConnect);
}

}  // namespace pairvane
