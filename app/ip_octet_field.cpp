#include "app/ip_octet_field.h"

#include "app/ip_entry_messages.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QValidator>

#include <memory>

namespace pairvane {

namespace {

constexpr int kMaxDigits = 3;
constexpr int kMaxOctet = 255;
// The dynamic property a style sheet can match to mark a field whose refusal still stands.
constexpr const char* kRefusedProperty = "refused";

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
    // "012" left by a refused "0127" stays as typed while the refusal is shown: read as 12 it
    // would be an address the installer never typed.
    if (isMarkedRefused()) {
        return;
    }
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
    if (digit && !beyondAddress_.isEmpty()) {
        refuse(beyondAddress_);
        return;
    }
    if (!digit && !isModifierKey(event->key())) {
        beyondAddress_.clear();
    }
    const bool printable =
        !typed.isEmpty() && typed.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable && !isModifierKey(event->key())) {
        // The caret moved or text is being edited: what is typed next is no longer straight on.
        typingOn_ = false;
    }
    if (typed == QStringLiteral(".")) {
        // A field just entered has its old content selected (or none at all): a second "." in a
        // row, or one in an empty first field, moves nowhere rather than skipping a part.
        if (!text().isEmpty() && selectedText() != text()) {
            emit separatorTyped();
        }
        return;
    }
    if (printable) {
        if (typed == QStringLiteral(":")) {
            refuseWhatFollows(ipEntryMessages::portIsFixed());
            return;
        }
        if (typed == QStringLiteral(" ")) {
            // Blanks before a part are dropped, as they are around a pasted address; one after a
            // digit could stand for a missing dot or nothing at all, so it is refused.
            if (!atLeadingEdge()) {
                refuse(ipEntryMessages::blankInAddress());
            }
            return;
        }
        if (!digit) {
            refuse(ipEntryMessages::notADigit(typed));
            return;
        }
        // A digit goes into this part or nowhere: a fourth one never spills into the next part.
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
    const QString before = text();
    const bool replacing = hasSelectedText();
    QLineEdit::keyPressEvent(event);
    reportEdit(before, replacing);
}

void TIpOctetField::reportEdit(const QString& before, bool replacedSelection) {
    if (text() == before) {
        return;
    }
    const bool typedOn = typingOn_ && !replacedSelection && text().size() > before.size();
    if (!typedOn) {
        emit corrected();
    }
}

void TIpOctetField::refuse(const QString& message) {
    typingOn_ = true;
    emit refused(message);
}

void TIpOctetField::refuseWhatFollows(const QString& message) {
    beyondAddress_ = message;
    refuse(message);
}

void TIpOctetField::setRefusalMark(bool marked) {
    if (marked == isMarkedRefused()) {
        return;
    }
    setProperty(kRefusedProperty, marked);
    // A style sheet reads dynamic properties only when the widget is polished again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

bool TIpOctetField::isMarkedRefused() const {
    return property(kRefusedProperty).toBool();
}

void TIpOctetField::focusInEvent(QFocusEvent* event) {
    beyondAddress_.clear();
    typingOn_ = false;
    QLineEdit::focusInEvent(event);
    // A click places the caret where the user pointed; every other way in selects the field.
    if (event->reason() != Qt::MouseFocusReason) {
        selectAll();
    }
}

void TIpOctetField::focusOutEvent(QFocusEvent* event) {
    typingOn_ = false;
    QLineEdit::focusOutEvent(event);
}

void TIpOctetField::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &TIpOctetField::pasteFromClipboard);
    }
    typingOn_ = false;
    const QString before = text();
    menu->exec(event->globalPos());
    reportEdit(before, true);
}

void TIpOctetField::mousePressEvent(QMouseEvent* event) {
    beyondAddress_.clear();
    typingOn_ = false;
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
    beyondAddress_.clear();
    typingOn_ = false;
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
        refuse(ipEntryMessages::notADigit(pasted));
        return;
    }
    if (const QString refusal = refusalFor(textWith(pasted)); !refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    insert(pasted);
    emit corrected();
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

bool TIpOctetField::atLeadingEdge() const {
    return (hasSelectedText() ? selectionStart() : cursorPosition()) == 0;
}

QString TIpOctetField::refusalFor(const QString& candidate) {
    if (candidate.size() > kMaxDigits) {
        return ipEntryMessages::tooManyDigits(candidate);
    }
    if (!isOctetText(candidate)) {
        return ipEntryMessages::partOutOfRange(candidate);
    }
    return {};
}

}  // namespace pairvane
