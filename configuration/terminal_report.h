#pragma once

// The report after a connect: who the terminal is and the current values of the options the role
// profile sets. Lines are added to the log one by one as they are read.

#include "configuration_view.h"
#include "term_sdk.h"

namespace pairvane {

void GetDeviceInfo(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
