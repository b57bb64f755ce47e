#pragma once

// What the phase actions need of the window: its inputs, its log, its button and the user-facing
// signals (message boxes, the busy cursor). The main window implements it; tests use a fake.

#include <QString>

namespace pairvane {

// The phase lives in the action button's tag; these are its values.
enum Phase : int { phaseConnect = 0, phaseUpdate = 1, phaseRestart = 2 };

// "Connect", "Update", "Restart"; empty for any other value.
QString phaseCaption(int phase);

enum class MessageIcon { Information, Error };

class TConfigurationView {
public:
    virtual ~TConfigurationView() = default;

    virtual QString addressText() const = 0;
    virtual bool masterSelected() const = 0;
    virtual int phase() const = 0;
    // Sets the phase and the button's caption together.
    virtual void setPhase(int phase) = 0;

    virtual void clearLog() = 0;
    // Appends exactly one line to the log; an empty text adds an empty line.
    virtual void AddInfo(const QString& line) = 0;

    // A modal box with a single "OK" button; returns once the user has closed it.
    virtual void showMessage(MessageIcon icon, const QString& caption, const QString& text) = 0;
    virtual void setHourglassCursor() = 0;
    virtual void restoreCursor() = 0;
};

}  // namespace pairvane
