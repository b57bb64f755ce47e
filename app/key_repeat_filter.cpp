/*
 * Swallows auto-repeated presses and releases of Return, Enter and Space across the application:
 * installKeyRepeatFilter attaches one TKeyRepeatFilter to the application object, and its
 * eventFilter returns true for the events isDroppedRepeat matches.
 */
#include "app/key_repeat_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace pairvane {

namespace {

// The name marks the installed filter, so a second install call finds it and adds none.
constexpr const char* kFilterName = "keyRepeatFilter";

}  // namespace

bool TKeyRepeatFilter::isDroppedRepeat(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!key->isAutoRepeat()) {
        return false;
    }
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            return true;
        default:
            return false;
    }
}

bool TKeyRepeatFilter::eventFilter(QObject* watched, QEvent* event) {
    if (isDroppedRepeat(event)) {
        // Returning true stops the event here, so no widget ever sees the repeat.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void installKeyRepeatFilter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->findChild<TKeyRepeatFilter*>(
                              QLatin1String(kFilterName), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    auto* filter = new TKeyRepeatFilter(app);
    filter->setObjectName(QLatin1String(kFilterName));
    app->installEventFilter(filter);
}

}  // namespace pairvane
