#include "app/application_setup.h"
#include "app/ip_address_edit.h"
#include "app/ip_octet_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pairvane::testing {

namespace {

// A key as the keyboard delivers it: one press, then while it is held a repeated release and
// press for each repeat, then the real release.
void holdKey(QWidget* target, Qt::Key key, int repeats) {
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    const auto send = [&](QEvent::Type type, bool repeated) {
        QKeyEvent event(type, key, modifiers, text, repeated);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < repeats; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

// The program's own set-up, so the keys meet the application as they do in the program; the
// entry and a button in a shown, active window.
class HeldKeyboardKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpApplication();
        auto* layout = new QVBoxLayout(&window_);
        entry_ = new TIpAddressEdit(&window_);
        button_ = new QPushButton(QStringLiteral("Connect"), &window_);
        button_->setAutoDefault(true);
        layout->addWidget(entry_);
        layout->addWidget(button_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    QWidget window_;
    TIpAddressEdit* entry_ = nullptr;
    QPushButton* button_ = nullptr;
};

struct HeldKeyCase {
    const char* name;
    bool onButton;  // otherwise in the entry's last part
    Qt::Key key;
    int repeats;
    int presses;  // how often the key is pressed and let go
};

class HeldKeyOnEntryOrButtonTest : public HeldKeyboardKeyTest,
                                   public ::testing::WithParamInterface<HeldKeyCase> {};

}  // namespace

TEST_P(HeldKeyOnEntryOrButtonTest, ActsOncePerPressHoweverLongTheKeyIsHeld) {
    const HeldKeyCase& c = GetParam();
    QWidget* target =
        c.onButton ? static_cast<QWidget*>(button_) : static_cast<QWidget*>(entry_->field(3));
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(target->hasFocus());
    QSignalSpy acted(entry_, &TIpAddressEdit::returnPressed);
    QSignalSpy clicked(button_, &QPushButton::clicked);

    for (int i = 0; i < c.presses; ++i) {
        holdKey(target, c.key, c.repeats);
    }

    EXPECT_EQ((c.onButton ? clicked : acted).count(), c.presses);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeyOnEntryOrButtonTest,
    ::testing::Values(
        HeldKeyCase{"Return_held_in_the_entry", false, Qt::Key_Return, 20, 1},
        HeldKeyCase{"Enter_held_in_the_entry", false, Qt::Key_Enter, 20, 1},
        HeldKeyCase{"Return_held_on_the_button", true, Qt::Key_Return, 20, 1},
        HeldKeyCase{"Enter_held_on_the_button", true, Qt::Key_Enter, 20, 1},
        HeldKeyCase{"Space_held_on_the_button", true, Qt::Key_Space, 20, 1},
        HeldKeyCase{"Return_pressed_three_times_in_the_entry", false, Qt::Key_Return, 0, 3},
        HeldKeyCase{"Return_pressed_three_times_on_the_button", true, Qt::Key_Return, 0, 3},
        HeldKeyCase{"Space_pressed_three_times_on_the_button", true, Qt::Key_Space, 0, 3},
        HeldKeyCase{"Return_held_three_times_on_the_button", true, Qt::Key_Return, 5, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The box that reports a success pops up under a Return still held from the click before: its
// repeats must not dismiss it unread.
TEST_F(HeldKeyboardKeyTest, AHeldReturnPressesAMessageBoxsOkOnce) {
    for (const int repeats : {0, 20}) {
        SCOPED_TRACE(repeats);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                        QStringLiteral("Update successful"), QMessageBox::Ok, &window_);
        QSignalSpy pressed(&box, &QMessageBox::buttonClicked);
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        QWidget* ok = box.button(QMessageBox::Ok);

        holdKey(ok, Qt::Key_Return, repeats);

        EXPECT_EQ(pressed.count(), 1);
        EXPECT_FALSE(box.isVisible());
    }
}

// Only the repeats of the keys that press buttons are dropped: a held digit or Backspace repeats
// in the entry as it always did.
TEST_F(HeldKeyboardKeyTest, OtherKeysRepeatInTheEntry) {
    ASSERT_TRUE(entry_->setText(QStringLiteral("1.2.3.4")));
    entry_->field(0)->setFocus(Qt::MouseFocusReason);
    entry_->field(0)->deselect();
    entry_->field(0)->end(false);
    const auto send = [&](Qt::Key key, const QString& text, bool repeated) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, repeated);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    };
    send(Qt::Key_1, QStringLiteral("1"), false);
    send(Qt::Key_1, QStringLiteral("1"), true);
    EXPECT_EQ(entry_->field(0)->text(), QStringLiteral("111"));
    send(Qt::Key_Backspace, QString(), false);
    send(Qt::Key_Backspace, QString(), true);
    EXPECT_EQ(entry_->field(0)->text(), QStringLiteral("1"));
}

}  // namespace pairvane::testing
