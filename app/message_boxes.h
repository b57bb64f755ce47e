#pragma once

// The seam through which the window shows its modal message boxes, so tests can see every box
// without one ever blocking them.

#include "configuration/window_steps.h"

#include <QString>

class QWidget;

namespace pairvane {

class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;

    // A modal box over `parent` with a single "OK" button; returns once the user has closed it.
    // A non-empty informative text is shown below the text, saying why.
    virtual void show(QWidget* parent, MessageIcon icon, const QString& caption,
                      const QString& text, const QString& informativeText) = 0;
};

// The real boxes: QMessageBox, run modally.
class TQtMessageBoxes : public TMessageBoxes {
public:
    void show(QWidget* parent, MessageIcon icon, const QString& caption, const QString& text,
              const QString& informativeText) override;
};

}  // namespace pairvane
