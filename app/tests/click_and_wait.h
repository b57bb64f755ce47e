#pragma once

// Clicking the window's action button in tests: the click's action runs on the link's thread, so
// a test waits (bounded) until it is done before it looks at the window.

#include "app/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

namespace pairvane::testing {

// Waits, for at most `limitMs`, until the window's running action has finished (at once when none
// runs). False when the action is still running.
inline bool waitForAction(TfrmMain& window, int limitMs = 30000) {
    const QDeadlineTimer deadline(limitMs);
    while (window.actionRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !window.actionRunning();
}

// Clicks `button` of `window` and waits until the action the click started has finished.
inline bool clickAndWait(TfrmMain& window, QPushButton& button, int limitMs = 30000) {
    QTest::mouseClick(&button, Qt::LeftButton);
    return waitForAction(window, limitMs);
}

// The desktop's double-click interval: a click counts once the caption has shown this long.
inline int doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// A double-click as the desktop delivers it: press, release, double-click press, release, with
// no time passing in between.
inline void doubleClick(QWidget& widget) {
    const QPointF local = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(local);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

}  // namespace pairvane::testing
