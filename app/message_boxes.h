#pragma once

// The seam through which the window shows its modal message boxes, so tests can see every box
// without one ever blocking them.

#include "configuration_view.h"

#include <QString>

class QWidget;

namespace pairvane {

class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;

    // A modal box over `parent` with a single "OK" button; returns once the user has closed it.
    virtual void show(QWidget* parent, MessageIcon icon, const QString& caption,
                      const QString& text) = 0;
};

// The real boxes: QMessageBox, run modally.
class TQtMessageBoxes : public TMessageBoxes {
public:
    void show(QWidget* parent, MessageIcon icon, const QString& caption,
              const QString& text) override;
};

}  // namespace pairvane
