/*
 * Turns the current and desired option values into the writes to make, following the order of the
 * desired list.
 */
#include "configuration/profile_plan.h"

namespace pairvane {

std::vector<OptionChange> plannedChanges(const OptionValues& current, const OptionValues& desired,
                                         bool all) {
    std::vector<OptionChange> changes;
    for (const OptionWrite& want : desired) {
        QString now;
        // If a name appears more than once in current, the last one wins. A name missing from
        // current gives an empty now, so an empty desired value for it is skipped unless all is
        // set.
        for (const OptionWrite& have : current) {
            if (have.name == want.name) {
                now = have.value;
            }
        }
        if (all || now != want.value) {
            changes.push_back({want.name, now, want.value});
        }
    }
    return changes;
}

std::vector<OptionChange> allWrites(const OptionValues& desired) {
    std::vector<OptionChange> writes;
    for (const OptionWrite& want : desired) {
        writes.push_back({want.name, {}, want.value});
    }
    return writes;
}

}  // namespace pairvane
