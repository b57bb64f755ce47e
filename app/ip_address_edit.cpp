#include "app/ip_address_edit.h"

#include "app/accessible_roles.h"
#include "app/ip_entry_messages.h"
#include "app/ip_octet_field.h"
#include "app/refusal_note.h"
#include "terminal_sdk/ipv4_address.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <QStyle>

namespace pairvane {

namespace {
constexpr int kLast = TIpAddressEdit::kFieldCount - 1;
// The dynamic property a style sheet can match to mark the entry while a refusal stands.
constexpr const char* kRefusedProperty = "refused";

// Splits what text() may return into the four field texts; empty when `text` is not that.
QStringList fieldTexts(const QString& text) {
    if (text.isEmpty()) {
        return QStringList(TIpAddressEdit::kFieldCount, QString());
    }
    const QStringList parts = text.split(u'.');
    if (parts.size() != TIpAddressEdit::kFieldCount) {
        return {};
    }
    for (const QString& part : parts) {
        if (!TIpOctetField::isOctetText(part)) {
            return {};
        }
    }
    return parts;
}

// True when `text` is an address followed by ":" and whatever an installer takes for a port.
bool hasPort(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    return colon > 0 && Ipv4Address::parse(QStringView(text).left(colon)).has_value();
}
}  // namespace

TIpAddressEdit::TIpAddressEdit(QWidget* parent) : QFrame(parent) {
    useAccessibleRoles();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setObjectName(QStringLiteral("dot%1").arg(i));
            dot->setAlignment(Qt::AlignCenter);
            // The dots belong to the address, so they take its text colour, not the window's.
            dot->setForegroundRole(QPalette::Text);
            layout->addWidget(dot);
        }
        auto* field = new TIpOctetField(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i + 1));
        field->setAccessibleName(tr("IP address, part %1").arg(i + 1));
        // Only the first field is a tab stop; it stands for the whole entry.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        layout->addWidget(field, 1);
        fields_[i] = field;

        connect(field, &TIpOctetField::nextRequested, this, [this, i] {
            if (i < kLast) {
                enterField(i + 1);
            }
        });
        connect(field, &TIpOctetField::separatorTyped, this, [this, i] {
            if (i < kLast) {
                enterField(i + 1);
            } else {
                fields_[kLast]->refuseWhatFollows(ipEntryMessages::noFifthPart());
            }
        });
        connect(field, &TIpOctetField::previousRequested, this, [this, i] {
            if (i > 0) {
                enterFieldAtEnd(i - 1);
            }
        });
        connect(field, &TIpOctetField::addressPasted, this,
                [this, i](const QString& text) { fillFromPaste(i, text); });
        connect(field, &TIpOctetField::refused, this,
                [this, i](const QString& message) { refuse(i, message); });
        connect(field, &TIpOctetField::corrected, this, [this, i] {
            if (i == refusedField_) {
                clearRefusal();
            }
        });
        connect(field, &QLineEdit::returnPressed, this, &TIpAddressEdit::returnPressed);
    }
    setAccessibleName(tr("IP address"));
    note_ = new TRefusalNote(this);
    setFocusProxy(fields_[0]);
    setFocusPolicy(Qt::StrongFocus);
}

TIpOctetField* TIpAddressEdit::field(int index) const {
    return fields_.at(index);
}

QString TIpAddressEdit::text() const {
    QStringList parts;
    bool anyValue = false;
    for (const TIpOctetField* field : fields_) {
        anyValue = anyValue || !field->text().isEmpty();
        parts.append(field->text());
    }
    return anyValue ? parts.join(u'.') : QString();
}

bool TIpAddressEdit::setText(const QString& text) {
    const QStringList parts = fieldTexts(text);
    if (parts.isEmpty()) {
        return false;
    }
    clearRefusal();
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i]->setText(parts[i]);
        fields_[i]->normalise();
    }
    return true;
}

void TIpAddressEdit::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Under a style sheet Qt stops handing a parent's palette down, yet the fields and dots must
    // show the entry's text colour.
    if (event->type() == QEvent::PaletteChange) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setPalette(palette());
        }
    }
}

bool TIpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    // Shift+Tab from a later field would otherwise land on the first field: go out from there.
    if (event->type() == QEvent::KeyPress && watched != fields_[0] &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
        fields_[0]->setFocus(Qt::BacktabFocusReason);
    }
    return QFrame::eventFilter(watched, event);
}

void TIpAddressEdit::enterField(int index) {
    fields_[index]->setFocus(Qt::OtherFocusReason);
    fields_[index]->selectAll();
}

void TIpAddressEdit::enterFieldAtEnd(int index) {
    fields_[index]->setFocus(Qt::OtherFocusReason);
    fields_[index]->deselect();
    fields_[index]->end(false);
}

void TIpAddressEdit::fillFromPaste(int index, const QString& text) {
    const auto address = Ipv4Address::parse(text);
    if (!address) {
        refuse(index, hasPort(text) ? ipEntryMessages::portIsFixed()
                                    : ipEntryMessages::notAnAddress(text));
        return;
    }
    setText(address->toString());
    enterFieldAtEnd(kLast);
}

void TIpAddressEdit::refuse(int index, const QString& message) {
    QApplication::beep();
    refusal_ = message;
    refusedField_ = index;
    showRefusal();
    emit inputRefused(message);
}

void TIpAddressEdit::clearRefusal() {
    if (refusedField_ < 0) {
        return;
    }
    refusal_.clear();
    refusedField_ = -1;
    showRefusal();
    emit refusalCleared();
}

void TIpAddressEdit::showRefusal() {
    const bool refused = refusedField_ >= 0;
    setAccessibleDescription(refusal_);
    for (int i = 0; i < kFieldCount; ++i) {
        // A screen reader reads the description of the field that has focus, which need not be
        // the one the refusal is about.
        fields_[i]->setAccessibleDescription(refusal_);
        fields_[i]->setRefusalMark(i == refusedField_);
    }
    if (property(kRefusedProperty).toBool() != refused) {
        setProperty(kRefusedProperty, refused);
        // A style sheet reads dynamic properties only when the widget is polished again.
        style()->unpolish(this);
        style()->polish(this);
        update();
    }
    if (refused) {
        note_->showMessage(refusal_);
    } else {
        note_->withdraw();
    }
}

}  // namespace pairvane
