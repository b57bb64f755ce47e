#pragma once

// Phase 2: the terminal is asked to restart so the profile takes effect, and the log says whether
// it took the request.

#include "configuration/configuration_view.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

namespace pairvane {

struct RestartOutcome {
    bool taken = false;  // the terminal accepted the request
    QString reason;  // why not, from the link: the terminal's answer or "no link to the terminal"
};

RestartOutcome restartTerminal(TTermSdk& sdk);

// "***** Completed *****" when the terminal took it; otherwise what happened, with the reason.
QString restartOutcomeLine(const RestartOutcome& outcome);

// Logs "Terminal is restarting...", asks for the restart, logs its outcome and goes back to
// "Connect" either way: a new connect opens a fresh link. The link is not closed here.
void restartAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
