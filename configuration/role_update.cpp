#include "role_update.h"

#include "phase_dispatch.h"

#include <QStringList>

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

}  // namespace

void updateAction(TTermSdk& sdk, TConfigurationView& view) {
    view.AddInfo(QStringLiteral("Updating..."));
    view.setHourglassCursor();

    bool reenableAttempted = false;
    try {
        sdk.SetTerminalEnabled(kTerminalNumber, kComFalse);

        QStringList notWritten;
        for (const OptionWrite& write : roleProfile(Role::Master)) {
            // The role is taken when its option is written, not when the update starts.
            const QString value =
                write.name == kRoleOption
                    ? roleValue(view.masterSelected() ? Role::Master : Role::Slave)
                    : write.value;
            // Every write is attempted even after a failure, so one refused option does not
            // leave the rest of the profile unwritten.
            if (!isTrue(sdk.WriteOption(kTerminalNumber, write.name, value))) {
                notWritten.append(write.name);
            }
        }

        if (notWritten.isEmpty()) {
            view.showMessage(MessageIcon::Information, QStringLiteral("Information"), kSuccessText);
            view.AddInfo(kSuccessText);
            view.AddInfo(QString());
            view.AddInfo(QStringLiteral("Please restart terminal"));
            reenableAttempted = true;
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
            view.restoreCursor();
            view.setPhase(phaseRestart);
        } else {
            // Named before the box so the installer can read which options were refused while
            // the box is still open.
            for (const QString& name : notWritten) {
                view.AddInfo(QStringLiteral("Option not written: ") + name);
            }
            view.showMessage(MessageIcon::Information, QStringLiteral("Information"), kFailureText);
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
