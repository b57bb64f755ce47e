/*
 * Maps each of the three phases to the caption the button shows for it, and any other value to an
 * empty caption.
 */
#include "configuration/phase_state.h"

namespace pairvane {

QString phaseCaption(int phase) {
    switch (phase) {
        case phaseConnect:
            return QStringLiteral("Connect");
        case phaseUpdate:
            return QStringLiteral("Update");
        case phaseRestart:
            return QStringLiteral("Restart");
        default:
            return {};
    }
}

}  // namespace pairvane
