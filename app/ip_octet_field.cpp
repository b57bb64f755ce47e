#include "ip_octet_field.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QValidator>

#include <memory>

namespace pairvane {

namespace {

constexpr int kMaxDigits = 3;
constexpr int kMaxOctet = 255;

// Refusing (rather than clamping) a digit that would pass 255 keeps what is shown equal to
// what the user typed.
class TOctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override {
        return TIpOctetField::isOctetText(input) ? Acceptable : Invalid;
    }
};

}  // namespace

TIpOctetField::TIpOctetField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new TOctetValidator(this));
    setMaxLength(kMaxDigits);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    // A dropped dotted address would only be refused by the validator; pasting handles it.
    setAcceptDrops(false);
    connect(this, &QLineEdit::textEdited, this, &TIpOctetField::onTextEdited);
    connect(this, &QLineEdit::editingFinished, this, &TIpOctetField::normalise);
}

bool TIpOctetField::isOctetText(const QString& text) {
    if (text.size() > kMaxDigits) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return text.isEmpty() || text.toInt() <= kMaxOctet;
}

std::optional<int> TIpOctetField::value() const {
    if (text().isEmpty()) {
        return std::nullopt;
    }
    return text().toInt();
}

void TIpOctetField::normalise() {
    if (const auto v = value(); v && QString::number(*v) != text()) {
        setText(QString::number(*v));
    }
}

void TIpOctetField::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->text() == QStringLiteral(".")) {
        // A field entered by auto-advance still has its old content selected (or none at all);
        // the "." the user types out of habit right after three digits must not skip it.
        if (!text().isEmpty() && selectedText() != text()) {
            emit nextRequested();
        }
        return;
    }
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
    if (plain && atStart && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Left)) {
        emit previousRequested();
        return;
    }
    if (plain && atEnd && event->key() == Qt::Key_Right) {
        emit nextRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TIpOctetField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A click places the caret where the user pointed; every other way in selects the field.
    if (event->reason() != Qt::MouseFocusReason) {
        selectAll();
    }
}

void TIpOctetField::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &TIpOctetField::pasteFromClipboard);
    }
    menu->exec(event->globalPos());
}

void TIpOctetField::pasteFromClipboard() {
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    if (pasted.contains(u'.')) {
        emit addressPasted(pasted);
    } else if (!isReadOnly()) {
        paste();
    }
}

void TIpOctetField::onTextEdited(const QString& text) {
    if (text.size() == kMaxDigits && cursorPosition() == kMaxDigits) {
        emit nextRequested();
    }
}

}  // namespace pairvane
