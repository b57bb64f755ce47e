#pragma once

// Phase 1 writes the role profile with the terminal's own operation suspended; phase 2 asks the
// terminal to restart so the profile takes effect.

#include "configuration_view.h"
#include "role_profile.h"
#include "term_sdk.h"

namespace pairvane {

void updateAction(TTermSdk& sdk, TConfigurationView& view);
void restartAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
