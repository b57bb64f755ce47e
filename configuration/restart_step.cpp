/*
 * Asks the terminal to restart and keeps three outcomes apart without throwing: taken, refused
 * with the SDK's reason, or a broken link caught into linkError. The line for the log names a link
 * error ahead of a refusal reason.
 */
#include "configuration/restart_step.h"

#include "configuration/terminal_text.h"
#include "terminal_sdk/protocol/protocol.h"

namespace pairvane {

RestartResult restartTerminal(TTermSdk& sdk) {
    RestartResult result;
    try {
        result.taken = isTrue(sdk.RestartTerminal(protocol::kTerminalNumber));
        if (!result.taken) {
            result.reason = sdk.lastFailure();
        }
    } catch (const TTermSdkError& error) {
        // taken stays false here, but whether the terminal acted on the request is unknown.
        result.linkError = QString::fromUtf8(error.what());
    }
    return result;
}

QString restartOutcomeLine(const RestartResult& result) {
    if (result.taken) {
        return QStringLiteral("***** Completed *****");
    }
    const QString why = result.linkError ? *result.linkError : result.reason;
    return QStringLiteral("Terminal not restarted (%1)")
        .arg(why.isEmpty() ? QStringLiteral("no reason given") : shownAsOneLine(why));
}

}  // namespace pairvane
