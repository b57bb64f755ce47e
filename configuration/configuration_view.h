#pragma once

// What the phase actions need of the window: its inputs, its log, its button and the user-facing
// signals (message boxes, the busy cursor). The main window implements it; tests use a fake.

#include "configuration/phase_state.h"

#include <QString>

namespace pairvane {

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

    // A modal box with a single "OK" button; returns once the user has closed it. The informative
    // text, when not empty, says why below the box's own text.
    virtual void showMessage(MessageIcon icon, const QString& caption, const QString& text,
                             const QString& informativeText) = 0;
    virtual void setHourglassCursor() = 0;
    virtual void restoreCursor() = 0;
};

}  // namespace pairvane
