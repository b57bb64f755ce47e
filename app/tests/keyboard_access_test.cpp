/*
 * Checks that the window answers the keyboard and screen readers. Return or keypad Enter in any of
 * the four address parts, or on the button, goes through the button's own click exactly once and
 * makes one call that opens a network link to the typed address. Return in the log or on a role
 * radio never clicks it. Before keys are sent, the window is shown and made active, because focus
 * only holds in an active window. The last test reads accessible names through QAccessible and
 * checks that the label is tied to the entry both as its buddy and as a Label relation.
 */
#include "app/tests/window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>

namespace pairvane::testing {

namespace {

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access != nullptr ? access->text(QAccessible::Name) : QStringLiteral("<none>");
}

struct KeyCase {
    const char* name;
    int field;  // the address part that has focus, or -1 for the button
    Qt::Key key;
};

class ReturnKeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    // Shows and activates the window first; without an active window setFocus does not take and
    // the hasFocus assertion in the test fails.
    void SetUp() override {
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
};

}  // namespace

// The key goes through the button's own click, so a key counts exactly as a click would.
TEST_P(ReturnKeyTest, PressesTheButton) {
    const KeyCase& c = GetParam();
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.3")));
    // A negative field index selects the button rather than one of the address parts.
    QWidget* target = c.field >= 0 ? static_cast<QWidget*>(edtIP()->field(c.field))
                                   : static_cast<QWidget*>(btnUpdate());
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(target->hasFocus());
    QSignalSpy clicks(btnUpdate(), &QPushButton::clicked);
    wait(doubleClickInterval());  // a deliberate press: the caption has shown long enough

    // Keypad Enter is sent with the keypad modifier, as a real keypad delivers it, so it differs
    // from the main Return key.
    QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    ASSERT_TRUE(waitForAction(*window_));

    EXPECT_EQ(clicks.count(), 1);
    // QList::value returns an empty string when no call was recorded, so a missing call fails this
    // comparison instead of reading past the end.
    EXPECT_EQ(sdk_->calls().value(0), QStringLiteral("OpenNetworkLink(127.0.0.3, 4370)"));
}

INSTANTIATE_TEST_SUITE_P(AddressOrButton, ReturnKeyTest,
                         ::testing::Values(KeyCase{"Return_in_part_1", 0, Qt::Key_Return},
                                           KeyCase{"Enter_in_part_1", 0, Qt::Key_Enter},
                                           KeyCase{"Return_in_part_2", 1, Qt::Key_Return},
                                           KeyCase{"Return_in_part_3", 2, Qt::Key_Return},
                                           KeyCase{"Return_in_part_4", 3, Qt::Key_Return},
                                           KeyCase{"Enter_in_part_4", 3, Qt::Key_Enter},
                                           KeyCase{"Return_on_the_button", -1, Qt::Key_Return},
                                           KeyCase{"Enter_on_the_button", -1, Qt::Key_Enter}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ReturnInTheLogOrOnARoleDoesNotPressTheButton) {
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QSignalSpy clicks(btnUpdate(), &QPushButton::clicked);
    // Covers both a multi-line log, which takes Return itself, and a radio button, which must not
    // pass Return on to the button.
    for (QWidget* target : {static_cast<QWidget*>(Memo1()), static_cast<QWidget*>(rbtnMaster())}) {
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Return);
    }
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(WindowTest, EveryControlHasAnAccessibleNameAndTheLabelNamesTheEntry) {
    EXPECT_EQ(accessibleName(edtIP()), QStringLiteral("IP address"));
    for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
        EXPECT_EQ(accessibleName(edtIP()->field(i)),
                  QStringLiteral("IP address, part %1").arg(i + 1));
    }
    // The button is named by its caption, which says what the next press does.
    EXPECT_EQ(accessibleName(btnUpdate()), QStringLiteral("Connect"));
    EXPECT_EQ(accessibleName(control<QGroupBox>("GroupBox1")), QStringLiteral("Role"));
    EXPECT_EQ(accessibleName(rbtnMaster()), QStringLiteral("Master"));
    EXPECT_EQ(accessibleName(rbtnSalve()), QStringLiteral("Slave"));
    EXPECT_EQ(accessibleName(Memo1()), QStringLiteral("Activity log"));
    EXPECT_EQ(accessibleName(control<QLabel>("Label1")), QStringLiteral("IP :"));

    auto* label = control<QLabel>("Label1");
    EXPECT_EQ(label->buddy(), edtIP());
    QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(edtIP());
    ASSERT_NE(entry, nullptr);
    bool labelled = false;
    // The flag becomes true once any Label relation points at Label1, and no other relation can
    // clear it.
    for (const auto& [other, relation] : entry->relations(QAccessible::Label)) {
        labelled = labelled || other->object() == label;
    }
    EXPECT_TRUE(labelled) << "a screen reader reads \"IP :\" with the entry";
}

}  // namespace pairvane::testing
