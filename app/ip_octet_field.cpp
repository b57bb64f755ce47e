#include "app/ip_octet_field.h"

#include "app/ip_entry_messages.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QValidator>

#include <memory>

namespace pairvane {

namespace {

constexpr int kMaxDigits = 3;
constexpr int kMaxOctet = 255;
// A third digit moves on by itself only when it makes a value of three digits: "012" may still
// be the start of a mistyped "0127", whose "7" must be refused rather than become the next part.
constexpr int kSmallestFullValue = 100;

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

bool isDigits(const QString& text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// The last guard: whatever way text comes in that the key and paste handling do not see, the
// field never holds anything but a value of 0 to 255.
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
    return text.size() <= kMaxDigits && isDigits(text) &&
           (text.isEmpty() || text.toInt() <= kMaxOctet);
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
    const QString typed = event->text();
    const bool digit = !typed.isEmpty() && isDigits(typed);
    if (digit && !refusing_.isEmpty()) {
        refuse(refusing_);
        return;
    }
    if (!digit && !isModifierKey(event->key())) {
        refusing_.clear();
    }
    if (typed == QStringLiteral(".")) {
        // A field entered by auto-advance still has its old content selected (or none at all);
        // the "." the user types out of habit right after three digits must not skip it.
        if (!text().isEmpty() && selectedText() != text()) {
            emit separatorTyped();
        }
        return;
    }
    const bool printable =
        !typed.isEmpty() && typed.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
        if (typed == QStringLiteral(":")) {
            refuse(ipEntryMessages::portIsFixed());
            return;
        }
        if (!digit) {
            refuse(ipEntryMessages::notADigit(typed));
            return;
        }
        if (const QString refusal = refusalFor(textWith(typed)); !refusal.isEmpty()) {
            refuse(refusal);
            return;
        }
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

void TIpOctetField::refuse(const QString& message) {
    refusing_ = message;
    emit refused(message);
}

void TIpOctetField::focusInEvent(QFocusEvent* event) {
    refusing_.clear();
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

void TIpOctetField::mousePressEvent(QMouseEvent* event) {
    refusing_.clear();
    QLineEdit::mousePressEvent(event);
}

void TIpOctetField::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the desktop's selection where it has one; that paste must be
    // checked like any other, not cut down to three characters by the line edit.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        pasteText(clipboard->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TIpOctetField::pasteFromClipboard() {
    pasteText(QGuiApplication::clipboard()->text());
}

void TIpOctetField::pasteText(const QString& text) {
    refusing_.clear();
    if (isReadOnly()) {
        return;
    }
    const QString pasted = text.trimmed();
    if (pasted.contains(u'.') || pasted.contains(u':')) {
        emit addressPasted(pasted);
        return;
    }
    if (pasted.isEmpty()) {
        return;
    }
    if (!isDigits(pasted)) {
        emit refused(ipEntryMessages::notADigit(pasted));
        return;
    }
    if (const QString refusal = refusalFor(textWith(pasted)); !refusal.isEmpty()) {
        emit refused(refusal);
        return;
    }
    insert(pasted);
}

QString TIpOctetField::textWith(const QString& inserted) const {
    QString result = text();
    if (hasSelectedText()) {
        result.replace(selectionStart(), selectionLength(), inserted);
    } else {
        result.insert(cursorPosition(), inserted);
    }
    return result;
}

QString TIpOctetField::refusalFor(const QString& candidate) {
    if (candidate.size() > kMaxDigits) {
        return ipEntryMessages::tooManyDigits();
    }
    if (!isOctetText(candidate)) {
        return ipEntryMessages::partOutOfRange(candidate);
    }
    return {};
}

void TIpOctetField::onTextEdited(const QString& text) {
    if (text.size() == kMaxDigits && cursorPosition() == kMaxDigits &&
        text.toInt() >= kSmallestFullValue) {
        emit nextRequested();
    }
}

}  // namespace pairvane
