#include "app/action_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDynamicPropertyChangeEvent>
#include <QKeySequence>
#include <QVariant>

namespace pairvane {

namespace {

// The caption as a screen reader says it: "&&" is a literal "&", any other "&" marks a mnemonic.
QString withoutMnemonics(const QString& caption) {
    QString stripped;
    stripped.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            ++i;
            if (i == caption.size()) {
                break;
            }
        }
        stripped.append(caption.at(i));
    }
    return stripped;
}

// Qt's own button interface, plus the busy state. Qt's is private to Qt, so the parts of it that a
// push button uses are here: its role, its caption as name, its pressed and default states, and a
// press action (besides the focus action that every focusable widget has).
class TActionButtonAccessible : public QAccessibleWidget {
public:
    explicit TActionButtonAccessible(TActionButton* button)
        : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return withoutMnemonics(button()->text());
        }
        if (t == QAccessible::Accelerator) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button()->text());
            if (!mnemonic.isEmpty()) {
                return mnemonic.toString(QKeySequence::NativeText);
            }
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        s.busy = button()->isBusy();
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            // As for a mouse click: a disabled button takes no press.
            if (widget()->isEnabled()) {
                button()->animateClick();
            }
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button()->text());
            if (!mnemonic.isEmpty()) {
                return {mnemonic.toString(QKeySequence::NativeText)};
            }
            return {};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    TActionButton* button() const { return static_cast<TActionButton*>(widget()); }
};

QAccessibleInterface* actionButtonAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(TActionButton::staticMetaObject.className())) {
        return nullptr;
    }
    auto* button = qobject_cast<TActionButton*>(object);
    return button != nullptr ? new TActionButtonAccessible(button) : nullptr;
}

}  // namespace

TActionButton::TActionButton(QWidget* parent) : QPushButton(parent) {
    // Before any interface of this button is asked for; Qt keeps the factory for good.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(actionButtonAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

bool TActionButton::isBusy() const {
    return property(kBusyProperty).toBool();
}

bool TActionButton::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kBusyProperty &&
        isBusy() != busyReported_) {
        busyReported_ = isBusy();
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent stateChange(this, changed);
        QAccessible::updateAccessibility(&stateChange);
    }
    return QPushButton::event(event);
}

}  // namespace pairvane
