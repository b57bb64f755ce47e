#include "role_update.h"

#include "phase_dispatch.h"
#include "terminal_text.h"

namespace pairvane {

namespace {

const QString kSuccessText = QStringLiteral("Update Tallygate Firmware Success.");
const QString kFailureText = QStringLiteral("Update Tallygate Firmware Failed.");

// Ensures the terminal is not left disabled and the cursor not left busy when an error cuts the
// update short. The re-enable is best effort: the error that ended the update is the one the
// installer needs to see, so anything the re-enable raises is dropped.
void recoverFromError(TTermSdk& sdk, TConfigurationView& view, bool reenableAttempted) {
    if (!reenableAttempted) {
        try {
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
        } catch (...) {
        }
    }
    view.restoreCursor();
}

void showOutcome(TConfigurationView& view, const QString& text) {
    view.showMessage(MessageIcon::Information, QStringLiteral("Information"), text, {});
}

}  // namespace

ProfileWriteResult writeRoleProfile(TTermSdk& sdk, Role role) {
    ProfileWriteResult result;
    for (const OptionWrite& write : roleProfile(role)) {
        if (!isTrue(sdk.WriteOption(kTerminalNumber, write.name, write.value))) {
            result.notWritten.push_back({write.name, sdk.lastFailure()});
        }
    }
    return result;
}

QString notWrittenLine(const RefusedWrite& refused) {
    QString line = QStringLiteral("Option not written: ") + refused.name;
    if (!refused.reason.isEmpty()) {
        line += QStringLiteral(" (%1)").arg(shownAsOneLine(refused.reason));
    }
    return line;
}

void updateAction(TTermSdk& sdk, TConfigurationView& view) {
    view.AddInfo(QStringLiteral("Updating..."));
    view.setHourglassCursor();

    bool reenableAttempted = false;
    try {
        sdk.SetTerminalEnabled(kTerminalNumber, kComFalse);
        // The role selected when the writing starts is the one written.
        const ProfileWriteResult result =
            writeRoleProfile(sdk, view.masterSelected() ? Role::Master : Role::Slave);

        if (result.written()) {
            showOutcome(view, kSuccessText);
            view.AddInfo(kSuccessText);
            view.AddInfo(QString());
            view.AddInfo(QStringLiteral("Please restart terminal"));
            reenableAttempted = true;
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
            view.restoreCursor();
            view.setPhase(phaseRestart);
        } else {
            // Named before the box so the installer can read which options were refused, and why,
            // while the box is still open.
            for (const RefusedWrite& refused : result.notWritten) {
                view.AddInfo(notWrittenLine(refused));
            }
            showOutcome(view, kFailureText);
            view.AddInfo(kFailureText);
            reenableAttempted = true;
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
            sdk.CloseLink();
            view.restoreCursor();
            view.setPhase(phaseConnect);
        }
    } catch (...) {
        recoverFromError(sdk, view, reenableAttempted);
        throw;
    }
}

}  // namespace pairvane
