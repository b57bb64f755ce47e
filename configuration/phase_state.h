#pragma once

// The three steps of the action button: "Connect", "Update", "Restart". The phase and the caption
// that shows it are set together here; the window only draws what this holds.

#include <QString>

namespace pairvane {

// The phase lives in the action button's tag; these are its values.
enum Phase : int { phaseConnect = 0, phaseUpdate = 1, phaseRestart = 2 };

// "Connect", "Update", "Restart"; empty for any other value.
QString phaseCaption(int phase);

class TPhaseState {
public:
    int phase() const { return phase_; }
    QString caption() const { return phaseCaption(phase_); }
    void setPhase(int phase) { phase_ = phase; }

private:
    int phase_ = phaseConnect;
};

}  // namespace pairvane
