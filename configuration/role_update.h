#pragma once

// Phase 1 writes the role profile with the terminal's own operation suspended. The writing itself
// is a step of its own that returns what was not written and why, for the window and for tools
// that set up many terminals at once.

#include "configuration/configuration_view.h"
#include "configuration/role_profile.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <span>
#include <vector>

namespace pairvane {

struct RefusedWrite {
    QString name;    // the option, e.g. "WGPulseInterval"
    QString reason;  // the terminal's answer, or "no link to the terminal"
    friend bool operator==(const RefusedWrite&, const RefusedWrite&) = default;
};

struct ProfileWriteResult {
    std::vector<RefusedWrite> notWritten;  // in the order the writes were made
    bool written() const { return notWritten.empty(); }
};

// The writes of the role's profile, in its order, as operations of a flight.
std::vector<TTermOperation> profileWrites(Role role);

// What was not written, from the outcomes of profileWrites(role), in order.
ProfileWriteResult profileWriteResult(Role role, std::span<const TTermOutcome> outcomes);

// Makes every write of the role's profile in one flight, even after one is refused, so one refused
// option does not leave the rest unwritten. A broken link is raised as TTermSdkError.
ProfileWriteResult writeRoleProfile(TTermSdk& sdk, Role role);

// "Option not written: NAME (REASON)", the reason shown escaped.
QString notWrittenLine(const RefusedWrite& refused);

// The whole update: "Updating...", the terminal disabled, the profile for the role selected now,
// the outcome in a box and the log, the terminal enabled again, and the next phase.
void updateAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
