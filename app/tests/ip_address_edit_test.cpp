#include "app/ip_address_edit.h"
#include "app/ip_entry_messages.h"
#include "app/ip_octet_field.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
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
        {"digits alone move on after three", "", 0, "127168100201", "127.168.100.201", 3},
        {"each field entered is selected, so typing replaces it", "192.168.1.201", 0, "127.0.0.1",
         "127.0.0.1", 3},
        {"a dot in an empty field stays put", "", 0, ".5", "5...", 0},
        {"three digits below 100 stay in their field", "", 0, "012.", "12...", 1},
        {"Backspace at a field's start goes to the end of the one before", "127.0.1.201", 3,
         "\b\b\b9", "127.0.9.", 2},
        {"Backspace erases back through every field", "1.2.3.4", 3, "\b\b\b\b\b\b\b", "", 0},
        {"Backspace in the first field stays there", "1.2.3.4", 0, "\b\b\b", ".2.3.4", 0},
        {"the arrow keys cross into the next and the previous field", "1.2.3.4", 1, ">>9<<<7",
         "1.72.9.4", 1},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(entry_->setText(QString::fromLatin1(c.start)));
        QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
        enter(c.field);
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(entry_->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(focusedField(), c.fieldAfter);
        EXPECT_EQ(refusals.count(), 0);
    }
}

// What the installer typed or pasted, and what the entry then reads: the same address, or what it
// held before with the reason it refused the rest. Nothing else ever reaches the window.
struct EntryCase {
    const char* what;
    bool paste;  // otherwise typed key by key, from the first field
    const char* input;
    const char* text;
    QString refusal;  // the last refusal shown; empty when nothing was refused
};

class TypedOrPastedAddressTest : public AddressEntryTest,
                                 public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TypedOrPastedAddressTest, IsReadAsItWasEnteredOrRefusedWithTheReason) {
    const EntryCase& c = GetParam();
    const QString before = QStringLiteral("127.0.1.201");
    ASSERT_TRUE(entry_->setText(c.paste ? before : QString()));
    QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
    enter(c.paste ? 1 : 0);
    if (c.paste) {
        paste(QString::fromLatin1(c.input));
    } else {
        type(QString::fromLatin1(c.input));
    }
    EXPECT_EQ(entry_->text(), QString::fromLatin1(c.text));
    if (c.refusal.isEmpty()) {
        EXPECT_EQ(refusals.count(), 0);
    } else {
        ASSERT_GE(refusals.count(), 1);
        EXPECT_EQ(refusals.last().first().toString(), c.refusal);
    }
}

namespace messages = ipEntryMessages;

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedOrPastedAddressTest,
    ::testing::Values(
        EntryCase{"whole", false, "127.0.0.1", "127.0.0.1", {}},
        EntryCase{"last_part_blank", false, "127.0.0", "127.0.0.", {}},
        EntryCase{"one_part", false, "127", "127...", {}},
        EntryCase{"port", false, "127.0.0.1:4370", "127.0.0.1", messages::portIsFixed()},
        EntryCase{"part_of_256", false, "127.0.0.256", "127.0.0.25",
                  messages::partOutOfRange(QStringLiteral("256"))},
        EntryCase{"part_of_999", false, "999.1.1.1", "99.1.1.1",
                  messages::partOutOfRange(QStringLiteral("999"))},
        EntryCase{"four_digits", false, "0127", "012...", messages::tooManyDigits()},
        EntryCase{"fifth_part", false, "127.0.0.1.5", "127.0.0.1", messages::noFifthPart()},
        EntryCase{"letter", false, "12a4", "12...", messages::notADigit(QStringLiteral("a"))},
        EntryCase{"a_dot_after_a_refusal_goes_on", false, "12a.4", "12.4..",
                  messages::notADigit(QStringLiteral("a"))}),
    [](const auto& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Pasted, TypedOrPastedAddressTest,
    ::testing::Values(
        EntryCase{"whole", true, "127.0.0.2", "127.0.0.2", {}},
        EntryCase{"with_blanks_and_line_break", true, "  127.20.30.40\n", "127.20.30.40", {}},
        EntryCase{"leading_zeros_are_decimal", true, "127.000.010.001", "127.0.10.1", {}},
        EntryCase{"port", true, "127.0.0.2:4370", "127.0.1.201", messages::portIsFixed()},
        EntryCase{"empty_port", true, "127.0.0.2:", "127.0.1.201", messages::portIsFixed()},
        EntryCase{"four_digits", true, "0127.0.0.1", "127.0.1.201",
                  messages::notAnAddress(QStringLiteral("0127.0.0.1"))},
        EntryCase{"part_of_999", true, "999.1.1.1", "127.0.1.201",
                  messages::notAnAddress(QStringLiteral("999.1.1.1"))},
        EntryCase{"three_parts", true, "127.0.1", "127.0.1.201",
                  messages::notAnAddress(QStringLiteral("127.0.1"))},
        EntryCase{"five_parts", true, "1.2.3.4.5", "127.0.1.201",
                  messages::notAnAddress(QStringLiteral("1.2.3.4.5"))},
        EntryCase{"a_name", true, "localhost", "127.0.1.201",
                  messages::notADigit(QStringLiteral("localhost"))},
        EntryCase{"one_value_goes_into_the_field", true, "55", "127.55.1.201", {}},
        EntryCase{"one_value_past_255", true, "999", "127.0.1.201",
                  messages::partOutOfRange(QStringLiteral("999"))},
        EntryCase{"one_value_of_four_digits", true, "1234", "127.0.1.201",
                  messages::tooManyDigits()},
        EntryCase{"nothing", true, "", "127.0.1.201", {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AddressEntryTest, ARefusalIsShownAndHoldsForTheDigitsThatFollowUntilAnEdit) {
    QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
    enter(0);
    type(QStringLiteral("127.0.0.1:"));
    EXPECT_EQ(QToolTip::text(), messages::portIsFixed());
    EXPECT_EQ(focusedField(), 3) << "the refusal leaves the installer where they were";

    type(QStringLiteral("4370"));
    EXPECT_EQ(refusals.count(), 5) << "each digit of the port is refused, with the same reason";
    EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.1"));

    // Backspace is an edit, not more of what was refused: typing goes on from there.
    type(QStringLiteral("\b7"));
    EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(refusals.count(), 5);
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

TEST_F(AddressEntryTest, PastingAWholeAddressIntoAnyFieldFillsAllFour) {
    for (int index = 0; index < TIpAddressEdit::kFieldCount; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(entry_->setText(QStringLiteral("127.0.1.201")));
        enter(index);
        paste(QStringLiteral("127.0.0.%1").arg(index + 2));
        EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.%1").arg(index + 2));
        EXPECT_EQ(focusedField(), TIpAddressEdit::kFieldCount - 1);
    }
}

TEST_F(AddressEntryTest, TextIsThePartsAsTheyStandWithNoZeroNobodyTyped) {
    ASSERT_TRUE(entry_->setText(QString()));
    EXPECT_EQ(entry_->text(), QString());
    EXPECT_TRUE(entry_->text().isEmpty());

    enter(2);
    type(QStringLiteral("7"));
    EXPECT_EQ(entry_->text(), QStringLiteral("..7."));

    ASSERT_TRUE(entry_->setText(QStringLiteral("127.9.8.7")));
    enter(1);
    type(QStringLiteral("\b"));
    EXPECT_EQ(entry_->text(), QStringLiteral("127..8.7"));
}

TEST_F(AddressEntryTest, SetTextTakesWhatTextCanReturnAndNothingElse) {
    struct Case {
        const char* text;
        bool taken;
        const char* shown;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"", true, ""},
        {"...", true, ""},
        {"127.0.0.", true, "127.0.0."},
        {".168.1.201", true, ".168.1.201"},
        {"1..2.3", true, "1..2.3"},
        {"127.001.000.055", true, "127.1.0.55"},
        {"256.0.0.1", false, "1.2.3.4"},
        {"0127.0.0.1", false, "1.2.3.4"},
        {"1.2.3", false, "1.2.3.4"},
        {"1.2.3.4.5", false, "1.2.3.4"},
        {"127.0.0.1:4370", false, "1.2.3.4"},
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
