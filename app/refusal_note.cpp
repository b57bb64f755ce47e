#include "app/refusal_note.h"

#include <QEvent>

namespace pairvane {

namespace {

// Wide enough for the longest refusal on two lines at the window's font size; the window itself
// is too narrow to hold it beside the entry.
constexpr int kNoteWidth = 280;

}  // namespace

TRefusalNote::TRefusalNote(QWidget* anchor)
    : QLabel(anchor, Qt::ToolTip | Qt::FramelessWindowHint), anchor_(anchor) {
    setObjectName(QStringLiteral("refusalNote"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setFixedWidth(kNoteWidth);
    // Colours of its own: it must read the same under any desktop theme and any skin.
    setStyleSheet(
        QStringLiteral("QLabel { background-color: #fff4d6; color: #5a1e00; "
                       "border: 1px solid #c0392b; padding: 2px 4px; }"));
    anchor_->installEventFilter(this);
}

void TRefusalNote::showMessage(const QString& message) {
    message_ = message;
    setText(message);
    // A window does not hand its font down to another window; the note speaks in its control's.
    setFont(anchor_->font());
    watchWindow();
    follow();
}

void TRefusalNote::withdraw() {
    message_.clear();
    follow();
}

void TRefusalNote::watchWindow() {
    QWidget* window = anchor_->window();
    if (window == watchedWindow_) {
        return;
    }
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = window;
    window->installEventFilter(this);
}

bool TRefusalNote::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
    }
    return QLabel::eventFilter(watched, event);
}

void TRefusalNote::follow() {
    if (message_.isEmpty()) {
        hide();
        return;
    }
    watchWindow();
    const bool shown = anchor_->isVisible() && anchor_->window()->isActiveWindow();
    if (!shown) {
        hide();
        return;
    }
    adjustSize();
    move(anchor_->mapToGlobal(QPoint(0, anchor_->height())));
    show();
}

}  // namespace pairvane
