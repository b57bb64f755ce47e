#pragma once

// Planning a profile: the values a terminal holds now against the ones it should hold, and the
// writes that take it from one to the other.

#include "configuration/role_profile.h"

#include <QString>

#include <vector>

namespace pairvane {

using OptionValues = std::vector<OptionWrite>;  // in profile order

struct OptionChange {
    QString name;
    QString from;  // as read before writing; empty when not read
    QString to;
    friend bool operator==(const OptionChange&, const OptionChange&) = default;
};

// Each option whose current value is not the desired one (every option when `all` is set), in the
// order of `desired`.
std::vector<OptionChange> plannedChanges(const OptionValues& current, const OptionValues& desired,
                                         bool all);

// Every write of `desired`, with nothing known of the values before.
std::vector<OptionChange> allWrites(const OptionValues& desired);

}  // namespace pairvane
