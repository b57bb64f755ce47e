#include "configuration/phase_dispatch.h"

#include "configuration/restart_action.h"
#include "configuration/role_update.h"
#include "configuration/terminal_report.h"
#include "configuration/terminal_text.h"
#include "terminal_sdk/ipv4_address.h"

namespace pairvane {

namespace {

void showError(TConfigurationView& view, const QString& text, const QString& why = {}) {
    view.showMessage(MessageIcon::Error, QStringLiteral("Error"), text, why);
}

}  // namespace

bool Validation(TConfigurationView& view) {
    const QString address = view.addressText();
    if (address.isEmpty()) {
        showError(view, QStringLiteral("IP cannot be blank! "));
        return false;
    }
    if (!Ipv4Address::parse(address)) {
        // Nothing but what was typed is ever dialled: a part left empty is not taken for 0.
        const bool partMissing = address.split(u'.').contains(QString()) || address.count(u'.') < 3;
        showError(view, partMissing
                            ? QStringLiteral("The IP address \"%1\" is incomplete.").arg(address)
                            : QStringLiteral("The IP address \"%1\" is not four numbers 0 to 255.")
                                  .arg(address));
        return false;
    }
    return true;
}

void btnUpdateClick(TTermSdk& sdk, TConfigurationView& view) {
    if (!Validation(view)) {
        return;
    }
    runPhaseAction(sdk, view);
}

void runPhaseAction(TTermSdk& sdk, TConfigurationView& view) {
    try {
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
    } catch (const TTermSdkError&) {
        // The link closes when it breaks: an "Update" or "Restart" left on the button would act
        // on no terminal at all.
        view.setPhase(phaseConnect);
        throw;
    }
}

void connectAction(TTermSdk& sdk, TConfigurationView& view) {
    view.clearLog();
    // Read once: the box and the log must name the address that was actually dialled.
    const QString address = view.addressText();
    view.setHourglassCursor();
    // The report's reads go right behind the opening, in one flight; what they answered is shown
    // only once the link is known to be open, as if they had been made one by one after it.
    std::vector<TTermOutcome> reads;
    std::optional<QString> broken;
    bool opened = false;
    try {
        if (!isTrue(
                sdk.OpenNetworkLinkAndRun(address, kTerminalPort, reportReads(), reads, opened))) {
            view.restoreCursor();
            showError(view, QStringLiteral("Unable to connect to ") + address,
                      shownAsOneLine(sdk.lastFailure()));
            return;
        }
    } catch (const TTermSdkError& error) {
        if (!opened) {
            throw;
        }
        broken = QString::fromUtf8(error.what());
    }
    view.setPhase(phaseUpdate);
    view.AddInfo(QStringLiteral("Connected to ") + address);
    try {
        showReport(reportFrom(reads, broken), view);
    } catch (...) {
        view.restoreCursor();
        throw;
    }
    view.restoreCursor();
}

}  // namespace pairvane
