#include "configuration/role_update.h"

#include "configuration/phase_dispatch.h"
#include "configuration/terminal_text.h"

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

std::vector<TTermOperation> profileWrites(Role role) {
    std::vector<TTermOperation> writes;
    for (const OptionWrite& write : roleProfile(role)) {
        writes.push_back(TTermOperation::writeOption(kTerminalNumber, write.name, write.value));
    }
    return writes;
}

ProfileWriteResult profileWriteResult(Role role, std::span<const TTermOutcome> outcomes) {
    ProfileWriteResult result;
    std::size_t i = 0;
    for (const OptionWrite& write : roleProfile(role)) {
        if (i < outcomes.size() && !isTrue(outcomes[i].ok)) {
            result.notWritten.push_back({write.name, outcomes[i].failure});
        }
        ++i;
    }
    return result;
}

ProfileWriteResult writeRoleProfile(TTermSdk& sdk, Role role) {
    std::vector<TTermOutcome> outcomes;
    sdk.RunFlight(profileWrites(role), outcomes);
    return profileWriteResult(role, outcomes);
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
        // The role selected when the writing starts is the one written. The disable and the
        // writes go in one flight: each write is made whatever the disable answered, as before.
        const Role role = view.masterSelected() ? Role::Master : Role::Slave;
        std::vector<TTermOperation> flight{TTermOperation::setEnabled(kTerminalNumber, kComFalse)};
        const auto writes = profileWrites(role);
        flight.insert(flight.end(), writes.begin(), writes.end());
        std::vector<TTermOutcome> outcomes;
        sdk.RunFlight(flight, outcomes);
        const ProfileWriteResult result = profileWriteResult(role, std::span(outcomes).subspan(1));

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
