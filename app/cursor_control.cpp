#include "app/cursor_control.h"

#include <QCursor>
#include <QGuiApplication>

namespace pairvane {

// Qt's override cursor is a stack, but an action that ends in an error leaves its hourglass set
// and the next action sets it again; one restore must still bring the default cursor back.
void TQtCursorControl::setHourglass() {
    if (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void TQtCursorControl::restore() {
    while (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
}

}  // namespace pairvane
