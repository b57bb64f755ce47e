#include "configuration/window_steps.h"

#include "configuration/terminal_text.h"
#include "terminal_sdk/ipv4_address.h"
#include "terminal_sdk/protocol/protocol.h"

namespace pairvane {

namespace {

const QString kSuccessText = QStringLiteral("Update Tallygate Firmware Success.");
const QString kFailureText = QStringLiteral("Update Tallygate Firmware Failed.");

ShowBox errorBox(const QString& text, const QString& why = {}) {
    return {MessageIcon::Error, QStringLiteral("Error"), text, why};
}

ShowBox outcomeBox(const QString& text) {
    // The information icon for the failure too: the terminal answered, nothing broke.
    return {MessageIcon::Information, QStringLiteral("Information"), text, {}};
}

// A link that broke ends the action: the line says what became of the terminal, the link is gone
// so the next click connects anew, and the error is shown in the standard report.
void linkBroke(Drawing& drawing, const QString& line, const QString& error) {
    drawing.push_back(LogLine{line});
    drawing.push_back(BusyCursor{false});
    drawing.push_back(ShowPhase{phaseConnect});
    drawing.push_back(ErrorReport{error});
}

}  // namespace

std::optional<ShowBox> addressRefusal(const QString& address) {
    if (address.isEmpty()) {
        return errorBox(QStringLiteral("IP cannot be blank! "));
    }
    if (Ipv4Address::parse(address)) {
        return std::nullopt;
    }
    // Nothing but what was typed is ever dialled: a part left empty is not taken for 0.
    const bool partMissing = address.split(u'.').contains(QString()) || address.count(u'.') < 3;
    return errorBox(
        partMissing
            ? QStringLiteral("The IP address \"%1\" is incomplete.").arg(shownAsOneLine(address))
            : QStringLiteral("The IP address \"%1\" is not four numbers 0 to 255.")
                  .arg(shownAsOneLine(address)));
}

Drawing connectStarts() {
    return {ClearLog{}, BusyCursor{true}};
}

ConnectResult connectAndReport(TTermSdk& sdk, const QString& address) {
    ConnectResult result;
    // The report's reads go right behind the opening, in one flight; what they answered is shown
    // only once the link is known to be open, as if they had been made one by one after it.
    std::vector<TTermOutcome> reads;
    std::optional<QString> broken;
    try {
        if (!isTrue(sdk.OpenNetworkLinkAndRun(address, protocol::kTerminalPort, reportReads(),
                                              reads, result.opened))) {
            result.failure = sdk.lastFailure();
            return result;
        }
    } catch (const TTermSdkError& error) {
        if (!result.opened) {
            result.openError = QString::fromUtf8(error.what());
            return result;
        }
        broken = QString::fromUtf8(error.what());
    }
    result.report = reportFrom(reads, std::move(broken));
    return result;
}

Drawing connectFinished(const QString& address, const ConnectResult& result) {
    if (result.openError) {
        return {BusyCursor{false}, ErrorReport{*result.openError}};
    }
    if (!result.opened) {
        return {BusyCursor{false}, errorBox(QStringLiteral("Unable to connect to ") + address,
                                            shownAsOneLine(result.failure))};
    }
    Drawing drawing{ShowPhase{phaseUpdate}, LogLine{QStringLiteral("Connected to ") + address}};
    for (const QString& line : reportLines(result.report)) {
        drawing.push_back(LogLine{line});
    }
    if (result.report.error) {
        linkBroke(drawing,
                  QStringLiteral("Report stopped: ") + shownAsOneLine(*result.report.error),
                  *result.report.error);
        return drawing;
    }
    drawing.push_back(BusyCursor{false});
    return drawing;
}

Drawing updateStarts() {
    return {LogLine{QStringLiteral("Updating...")}, BusyCursor{true}};
}

ProfileUpdate writeRoleProfile(TTermSdk& sdk, Role role) {
    return updateProfile(sdk, allWrites(roleProfile(role)), kWindowUpdate);
}

Drawing profileWritten(const ProfileUpdate& update) {
    Drawing drawing;
    if (update.linkError) {
        linkBroke(drawing, QStringLiteral("Update stopped: ") + shownAsOneLine(*update.linkError),
                  *update.linkError);
        return drawing;
    }
    if (update.allWritten()) {
        // The box comes while the terminal is still disabled and the cursor still busy.
        drawing.push_back(outcomeBox(kSuccessText));
        drawing.push_back(LogLine{kSuccessText});
        drawing.push_back(LogLine{QString()});
        drawing.push_back(LogLine{QStringLiteral("Please restart terminal")});
        return drawing;
    }
    // Named before the box, so the installer can read which options were refused, and why,
    // while the box is still open.
    for (const WriteResult& write : update.writes) {
        if (write.state != WriteResult::State::Written) {
            drawing.push_back(LogLine{notWrittenLine(write)});
        }
    }
    drawing.push_back(outcomeBox(kFailureText));
    drawing.push_back(LogLine{kFailureText});
    return drawing;
}

bool enableFollows(const ProfileUpdate& update) {
    return !update.linkError.has_value();
}

EnableResult finishUpdate(TTermSdk& sdk, const ProfileUpdate& update) {
    return enableAfterUpdate(sdk, !update.allWritten());
}

Drawing updateFinished(const ProfileUpdate& update, const EnableResult& enable) {
    Drawing drawing;
    if (enable.linkError) {
        linkBroke(drawing, QStringLiteral("Update stopped: ") + shownAsOneLine(*enable.linkError),
                  *enable.linkError);
        return drawing;
    }
    if (!enable.enable.ok) {
        drawing.push_back(LogLine{QStringLiteral("Terminal not enabled again (%1)")
                                      .arg(shownAsOneLine(enable.enable.reason))});
    }
    drawing.push_back(BusyCursor{false});
    drawing.push_back(ShowPhase{update.allWritten() ? phaseRestart : phaseConnect});
    return drawing;
}

Drawing restartStarts() {
    return {LogLine{QStringLiteral("Terminal is restarting...")}, BusyCursor{true}};
}

Drawing restartFinished(const RestartResult& result) {
    Drawing drawing{LogLine{restartOutcomeLine(result)}, BusyCursor{false},
                    ShowPhase{phaseConnect}};
    if (result.linkError) {
        drawing.push_back(ErrorReport{*result.linkError});
    }
    return drawing;
}

}  // namespace pairvane
