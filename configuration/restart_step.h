#pragma once

// Asking a terminal to restart so that a profile takes effect. The link is not closed here: a
// restarting terminal ends it, and the next action opens a fresh one.

#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <optional>

namespace pairvane {

struct RestartResult {
    bool taken = false;  // the terminal acknowledged the request
    QString reason;      // why not: the terminal's answer or "no link to the terminal"
    // The link broke before an answer came, with this message: taken or not is unknown.
    std::optional<QString> linkError;
};

RestartResult restartTerminal(TTermSdk& sdk);

// "***** Completed *****" when the terminal took it; otherwise "Terminal not restarted (...)"
// with the reason or the link's error, shown escaped.
QString restartOutcomeLine(const RestartResult& result);

}  // namespace pairvane
