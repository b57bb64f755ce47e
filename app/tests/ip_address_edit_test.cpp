#include "ip_address_edit.h"
#include "ip_octet_field.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pairvane::testing {

namespace {

// The entry between two other controls in a shown, active window, driven key by key through
// whatever has focus, as a user's keyboard would.
class AddressEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        before_ = new QLineEdit(&window_);
        entry_ = new TIpAddressEdit(&window_);
        after_ = new QLineEdit(&window_);
        layout->addWidget(before_);
        layout->addWidget(entry_);
        layout->addWidget(after_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // Enters field `index` as the keyboard does: Tab into the entry, then on through the fields.
    void enter(int index) {
        before_->setFocus();
        QTest::keyClick(before_, Qt::Key_Tab);
        if (index > 0) {
            entry_->field(index)->setFocus(Qt::OtherFocusReason);
        }
    }

    // "\b" is Backspace, "<" and ">" the arrow keys; everything else is typed as it is.
    void type(const QString& keys) {
        for (const QChar key : keys) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (key == u'\b') {
                QTest::keyClick(focus, Qt::Key_Backspace);
            } else if (key == u'<') {
                QTest::keyClick(focus, Qt::Key_Left);
            } else if (key == u'>') {
                QTest::keyClick(focus, Qt::Key_Right);
            } else {
                QTest::keyClick(focus, key.toLatin1());
            }
        }
    }

    int focusedField() const {
        for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
            if (entry_->field(i)->hasFocus()) {
                return i;
            }
        }
        return -1;
    }

    void paste(const QString& clipboard) {
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }

    QWidget window_;
    QLineEdit* before_ = nullptr;
    TIpAddressEdit* entry_ = nullptr;
    QLineEdit* after_ = nullptr;
};

struct TypingCase {
    const char* what;
    const char* start;
    int field;
    const char* keys;
    const char* text;
    int fieldAfter;
};

}  // namespace

TEST_F(AddressEntryTest, TypingFillsTheFieldsTheWayAnInstallerTypesAnAddress) {
    const TypingCase cases[] = {
        {"dots between values", "", 0, "127.1.2.3", "127.1.2.3", 3},
        {"a dot right after a third digit is not a second step", "", 0, "192.168.1.201",
         "192.168.1.201", 3},
        {"digits alone move on after three", "", 0, "192168001201", "192.168.1.201", 3},
        {"each field entered is selected, so typing replaces it", "192.168.1.201", 0, "127.0.0.1",
         "127.0.0.1", 3},
        {"a dot in an empty field stays put", "", 0, ".5", "5.0.0.0", 0},
        {"a digit past 255 is refused", "", 0, "256.300", "25.30.0.0", 1},
        {"letters are refused", "", 0, "a1b2", "12.0.0.0", 0},
        {"a dot in the last field goes nowhere", "1.2.3.4", 3, "5.6", "1.2.3.56", 3},
        {"Backspace at a field's start goes to the end of the one before", "127.0.1.201", 3,
         "\b\b\b9", "127.0.9.0", 2},
        {"Backspace erases back through every field", "1.2.3.4", 3, "\b\b\b\b\b\b\b", "", 0},
        {"Backspace in the first field stays there", "1.2.3.4", 0, "\b\b\b", "0.2.3.4", 0},
        {"the arrow keys cross into the next and the previous field", "1.2.3.4", 1, ">>9<<<7",
         "1.72.9.4", 1},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(entry_->setText(QString::fromLatin1(c.start)));
        enter(c.field);
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(entry_->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(focusedField(), c.fieldAfter);
    }
}

TEST_F(AddressEntryTest, EnteringAFieldSelectsItsContent) {
    ASSERT_TRUE(entry_->setText(QStringLiteral("192.168.1.201")));
    enter(0);
    EXPECT_EQ(entry_->field(0)->selectedText(), QStringLiteral("192"));
    type(QStringLiteral("10."));
    EXPECT_EQ(focusedField(), 1);
    EXPECT_EQ(entry_->field(1)->selectedText(), QStringLiteral("168"));
    type(QStringLiteral("172"));
    EXPECT_EQ(focusedField(), 2);
    EXPECT_EQ(entry_->field(2)->selectedText(), QStringLiteral("1"));
}

TEST_F(AddressEntryTest, PastingADottedAddressIntoAnyFieldFillsAllFour) {
    struct Case {
        const char* clipboard;
        int field;
        const char* text;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, "127.0.0.1"},
        {"127.0.0.2", 2, "127.0.0.2"},
        {"  127.20.30.40\n", 3, "127.20.30.40"},
        {"300.1.1.1", 1, "127.0.1.201"},  // not an address: ignored
        {"127.0.1", 1, "127.0.1.201"},    // three values: ignored
        {"1.2.3.4.5", 0, "127.0.1.201"},  // five values: ignored
        {"55", 1, "127.55.1.201"},        // no dot: an ordinary paste into the field
        {"999", 1, "127.0.1.201"},        // no dot and out of range: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        ASSERT_TRUE(entry_->setText(QStringLiteral("127.0.1.201")));
        enter(c.field);
        paste(QString::fromLatin1(c.clipboard));
        EXPECT_EQ(entry_->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(AddressEntryTest, TextIsEmptyOnlyWhenAllFieldsAreEmptyAndEmptyFieldsReadZero) {
    ASSERT_TRUE(entry_->setText(QString()));
    EXPECT_EQ(entry_->text(), QString());
    EXPECT_TRUE(entry_->text().isEmpty());

    enter(2);
    type(QStringLiteral("7"));
    EXPECT_EQ(entry_->text(), QStringLiteral("0.0.7.0"));

    ASSERT_TRUE(entry_->setText(QStringLiteral("127.9.8.7")));
    enter(1);
    type(QStringLiteral("\b"));
    EXPECT_EQ(entry_->text(), QStringLiteral("127.0.8.7"));
}

TEST_F(AddressEntryTest, SetTextTakesOnlyWholeAddresses) {
    struct Case {
        const char* text;
        bool taken;
        const char* shown;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"", true, ""},
        {"127.001.000.055", true, "127.1.0.55"},
        {"256.0.0.1", false, "1.2.3.4"},
        {"1.2.3", false, "1.2.3.4"},
        {"1..2.3", false, "1.2.3.4"},
        {"1.2.3.4.5", false, "1.2.3.4"},
        {"a.b.c.d", false, "1.2.3.4"},
        {"-1.2.3.4", false, "1.2.3.4"},
        {"localhost", false, "1.2.3.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(entry_->setText(QStringLiteral("1.2.3.4")));
        EXPECT_EQ(entry_->setText(QString::fromLatin1(c.text)), c.taken);
        EXPECT_EQ(entry_->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(AddressEntryTest, TabLeavesTheEntryFromAnyField) {
    for (int index = 0; index < TIpAddressEdit::kFieldCount; ++index) {
        SCOPED_TRACE(index);
        enter(index);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(after_->hasFocus());

        enter(index);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(before_->hasFocus());
    }
}

}  // namespace pairvane::testing
