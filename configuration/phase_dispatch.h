#pragma once

// The one action button: validation of the address, then the action of the current phase.
// Errors raised by the SDK (TTermSdkError) are not caught here: they end the click where they
// are raised and the window shows them in its standard report.

#include "configuration_view.h"
#include "term_sdk.h"

namespace pairvane {

inline constexpr int kTerminalPort = 4370;
inline constexpr int kTerminalNumber = 1;

// True when the address text is not empty; otherwise shows the "IP cannot be blank! " box.
bool Validation(TConfigurationView& view);

// The click handler's body: Validation, then connect, update or restart by phase.
void btnUpdateClick(TTermSdk& sdk, TConfigurationView& view);

// Phase 0: empties the log, opens the link, logs "Connected to " + address and runs the report.
void connectAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
