#pragma once

// Clicking the window's action button in tests: the click's action runs on the link's thread, so
// a test waits (bounded) until it is done before it looks at the window.

#include "main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

namespace pairvane::testing {

// Clicks `button` of `window` and waits, for at most `limitMs`, until the action the click started
// has finished (at once when the click started none). False when the action is still running.
inline bool clickAndWait(TfrmMain& window, QPushButton& button, int limitMs = 30000) {
    QTest::mouseClick(&button, Qt::LeftButton);
    const QDeadlineTimer deadline(limitMs);
    while (window.actionRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !window.actionRunning();
}

// The desktop's double-click interval: a click counts once the caption has shown this long.
inline int doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

}  // namespace pairvane::testing
