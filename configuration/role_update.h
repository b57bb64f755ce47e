#pragma once

// Phase 1 writes the role profile with the terminal's own operation suspended; phase 2 asks the
// terminal to restart so the profile takes effect.

#include "configuration_view.h"
#include "term_sdk.h"

#include <QString>

#include <vector>

namespace pairvane {

struct OptionWrite {
    QString name;
    QString value;
    friend bool operator==(const OptionWrite&, const OptionWrite&) = default;
};

// The eleven writes in the order they are made, for the given role.
std::vector<OptionWrite> roleProfile(bool master);

void updateAction(TTermSdk& sdk, TConfigurationView& view);
void restartAction(TTermSdk& sdk, TConfigurationView& view);

}  // namespace pairvane
