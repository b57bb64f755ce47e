#pragma once

// The one action button: validation of the address, then the action of the current phase.
// Errors raised by the SDK (TTermSdkError) end the click where they are raised; the link is gone
// with them, so the phase goes back to "Connect" before the error is passed on to the window's
// standard report.

#include "configuration/configuration_view.h"
#include "terminal_sdk/protocol/protocol.h"
#include "terminal_sdk/term_sdk.h"

namespace pairvane {

using protocol::kTerminalNumber;
using protocol::kTerminalPort;

// True when the address text is a whole address. Otherwise shows an "Error" box and returns false:
// "IP cannot be blank! " when nothing was typed, a box naming what was typed when it is not a
// whole address (some parts empty, say).
bool Validation(TConfigurationView& view);

// The click handler's body: Validation, then connect, update or restart by phase.
void btnUpdateClick(TTermSdk& sdk, TConfigurationView& view);

// The phase's action alone, once the address has passed Validation.
void runPhaseAction(TTermSdk& sdk, TConfigurationView& view);

// Phase 0: empties the log, opens the link, logs "Connected to " + address and runs the report.
// A link that does not open is shown in the "Unable to connect to " box with the link's reason.
void connectAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
