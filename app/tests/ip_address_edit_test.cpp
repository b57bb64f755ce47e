/*
 * Tests of TIpAddressEdit, the four-field address entry, driven by keys and the clipboard inside a
 * shown, active window between two line edits. Dots, the arrow keys and Backspace move between
 * fields, and blanks and zero-padded parts are absorbed. Out-of-range, over-long, non-digit, port
 * and fifth-part input is refused with a reason from ipEntryMessages. The reason stays in a note
 * under the entry, in a "refused" property on the entry and the refused field, and in the
 * accessible description. It goes when that part is typed anew, when an edit follows, or when a
 * whole address is pasted or set. setText takes exactly the forms text() can return.
 */
#include "app/ip_address_edit.h"
#include "app/ip_entry_messages.h"
#include "app/ip_octet_field.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pairvane::testing {

namespace {

QString accessibleDescription(QWidget* widget) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access != nullptr ? access->text(QAccessible::Description) : QStringLiteral("<none>");
}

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
        // The window must be active, because the refusal note hides itself whenever its window is
        // not the active one.
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // Enters field `index` as the keyboard does: Tab into the entry, then on through the fields.
    void enter(int index) {
        // The entry is reached by tabbing from the line edit before it. A later field then gets
        // focus directly, with a reason other than Tab.
        before_->setFocus();
        QTest::keyClick(before_, Qt::Key_Tab);
        if (index > 0) {
            entry_->field(index)->setFocus(Qt::OtherFocusReason);
        }
    }

    // "\b" is Backspace, "<" and ">" the arrow keys; everything else is typed as it is.
    void type(const QString& keys) {
        for (const QChar key : keys) {
            // Each key goes to whatever has focus at that moment, so the entry's own moves between
            // fields decide where the next key lands.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (key == u'\b') {
                QTest::keyClick(focus, Qt::Key_Backspace);
            } else if (key == u'<') {
                QTest::keyClick(focus, Qt::Key_Left);
            } else if (key == u'>') {
                QTest::keyClick(focus, Qt::Key_Right);
            } else {
                // All keys in the cases are ASCII, so the Latin-1 code is the key as typed.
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
        // -1 means focus has left the entry altogether.
        return -1;
    }

    void paste(const QString& clipboard) {
        QGuiApplication::clipboard()->setText(clipboard);
        // Ctrl+V goes to the focused field, so this tests the field's own paste handling, not
        // setText.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }

    // findChild searches all descendants, so the note is found whichever of the entry's widgets it
    // hangs under.
    QLabel* note() const { return entry_->findChild<QLabel*>(QStringLiteral("refusalNote")); }

    // The refusal as the installer meets it: the note under the entry, the entry and the part it
    // is about marked, and the reason read out with whichever part has focus.
    void expectRefusalShown(const QString& reason, int field) {
        EXPECT_EQ(entry_->refusal(), reason);
        ASSERT_NE(note(), nullptr);
        EXPECT_TRUE(note()->isVisible());
        EXPECT_EQ(note()->text(), reason);
        // The note's top is at or below the entry's bottom edge in screen coordinates, so it sits
        // under the entry, not over it.
        EXPECT_GE(note()->geometry().top(), entry_->mapToGlobal(QPoint(0, entry_->height())).y());
        EXPECT_TRUE(entry_->property("refused").toBool());
        EXPECT_EQ(accessibleDescription(entry_), reason);
        for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
            SCOPED_TRACE(i);
            // Only the refused field carries the mark, so a mark left on any other field fails the
            // check.
            EXPECT_EQ(entry_->field(i)->property("refused").toBool(), i == field);
            // Every field reports the same reason, so it is read out whichever field has focus.
            EXPECT_EQ(accessibleDescription(entry_->field(i)), reason);
        }
    }

    void expectNoRefusalShown() {
        EXPECT_EQ(entry_->refusal(), QString());
        // The note must still exist while no refusal stands; only its visibility changes.
        ASSERT_NE(note(), nullptr);
        EXPECT_FALSE(note()->isVisible());
        EXPECT_FALSE(entry_->property("refused").toBool());
        EXPECT_EQ(accessibleDescription(entry_), QString());
        for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(entry_->field(i)->property("refused").toBool());
            EXPECT_EQ(accessibleDescription(entry_->field(i)), QString());
        }
    }

    QWidget window_;
    QLineEdit* before_ = nullptr;
    TIpAddressEdit* entry_ = nullptr;
    QLineEdit* after_ = nullptr;
};

// `start` is set before typing, `field` is the field entered, and `text` and `fieldAfter` are the
// text and focused field expected afterwards.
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
        {"blanks before a part are dropped", "", 0, " 127. 0.0.  1", "127.0.0.1", 3},
        {"a leading blank keeps what is typed after it", "192.168.1.201", 0, " 127.0.0.1",
         "127.0.0.1", 3},
        {"padded parts are decimal, shortened once left", "", 0, "192.168.001.010", "192.168.1.010",
         3},
        {"each field entered is selected, so typing replaces it", "192.168.1.201", 0, "127.0.0.1",
         "127.0.0.1", 3},
        {"a dot in an empty field stays put", "", 0, ".5", "5...", 0},
        {"three digits stay in their field until a dot", "", 0, "012.", "12...", 1},
        {"Backspace at a field's start goes to the end of the one before", "127.0.1.201", 3,
         "\b\b\b9", "127.0.9.", 2},
        {"Backspace erases back through every field", "1.2.3.4", 3, "\b\b\b\b\b\b\b", "", 0},
        {"Backspace in the first field stays there", "1.2.3.4", 0, "\b\b\b", ".2.3.4", 0},
        {"the arrow keys cross into the next and the previous field", "1.2.3.4", 1, ">>9<<<7",
         "1.72.9.4", 1},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from setText, so it never sees the text the previous case left behind.
        ASSERT_TRUE(entry_->setText(QString::fromLatin1(c.start)));
        QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
        enter(c.field);
        type(QString::fromLatin1(c.keys));
        EXPECT_EQ(entry_->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(focusedField(), c.fieldAfter);
        // Every case here is accepted input, so no refusal signal may fire.
        EXPECT_EQ(refusals.count(), 0);
    }
}

// What the installer typed or pasted, and what the entry then reads: the same address, or what it
// held before with the reason it refused the rest. Nothing else ever reaches the window.
struct EntryCase {
    const char* what;
    bool paste;         // otherwise typed key by key, from the first field
    const char* start;  // what the entry shows before
    const char* input;
    const char* text;
    QString refusal;  // the refusal that stands afterwards; empty when nothing was refused
};

class TypedOrPastedAddressTest : public AddressEntryTest,
                                 public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TypedOrPastedAddressTest, IsReadAsItWasEnteredOrRefusedWithTheReason) {
    const EntryCase& c = GetParam();
    ASSERT_TRUE(entry_->setText(QString::fromLatin1(c.start)));
    QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
    // Paste cases go into field 1, the second part of the shown address; typed cases start in
    // field 0.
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
        // Only the last signal's reason is compared, since one case can be refused more than once,
        // as each digit of a port is.
        EXPECT_EQ(refusals.last().first().toString(), c.refusal);
    }
    // Whatever came after it, a refusal is still there to read when the installer looks up.
    EXPECT_EQ(entry_->refusal(), c.refusal);
}

namespace messages = ipEntryMessages;

// Typed into an empty entry, unless the case starts from the window's first address.
constexpr const char* kEmpty = "";
constexpr const char* kFirst = "192.168.1.201";

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedOrPastedAddressTest,
    ::testing::Values(
        EntryCase{"whole", false, kEmpty, "127.0.0.1", "127.0.0.1", {}},
        EntryCase{"over_the_first_address", false, kFirst, "127.0.0.1", "127.0.0.1", {}},
        EntryCase{"last_part_blank", false, kEmpty, "127.0.0", "127.0.0.", {}},
        EntryCase{"one_part", false, kEmpty, "127", "127...", {}},
        EntryCase{"port", false, kEmpty, "127.0.0.1:4370", "127.0.0.1", messages::portIsFixed()},
        EntryCase{"part_of_256", false, kEmpty, "127.0.0.256", "127.0.0.25",
                  messages::partOutOfRange(QStringLiteral("256"))},
        EntryCase{"part_of_999", false, kEmpty, "999.1.1.1", "99.1.1.1",
                  messages::partOutOfRange(QStringLiteral("999"))},
        EntryCase{"four_digits", false, kEmpty, "0127", "012...",
                  messages::tooManyDigits(QStringLiteral("0127"))},
        EntryCase{"a_fourth_digit_stays_in_its_part", false, kEmpty, "1270.0.20.1", "127.0.20.1",
                  messages::tooManyDigits(QStringLiteral("1270"))},
        EntryCase{"a_fourth_digit_over_the_first_address", false, kFirst, "1270.0.20.1",
                  "127.0.20.1", messages::tooManyDigits(QStringLiteral("1270"))},
        EntryCase{"a_leading_zero_is_kept_with_the_refusal", false, kEmpty, "0127.0.20.1",
                  "012.0.20.1", messages::tooManyDigits(QStringLiteral("0127"))},
        EntryCase{"digits_without_dots_stay_in_the_first_part", false, kEmpty, "127168", "127...",
                  messages::tooManyDigits(QStringLiteral("1278"))},
        EntryCase{"a_leading_blank_is_dropped", false, kEmpty, " 127.0.20.1", "127.0.20.1", {}},
        EntryCase{"a_leading_blank_over_the_first_address",
                  false,
                  kFirst,
                  " 127.0.20.1",
                  "127.0.20.1",
                  {}},
        EntryCase{"a_blank_after_a_digit", false, kEmpty, "12 7.0.0.1", "127.0.0.1",
                  messages::blankInAddress()},
        EntryCase{"fifth_part", false, kEmpty, "127.0.0.1.5", "127.0.0.1", messages::noFifthPart()},
        EntryCase{"a_letter_keeps_the_digits_after_it", false, kEmpty, "12a4", "124...",
                  messages::notADigit(QStringLiteral("a"))},
        EntryCase{"a_dot_after_a_refusal_goes_on", false, kEmpty, "12a.4", "12.4..",
                  messages::notADigit(QStringLiteral("a"))}),
    [](const auto& info) { return std::string(info.param.what); });

// Pasted into the second part of an address the entry already shows.
constexpr const char* kShown = "127.0.1.201";

// A pasted address is checked whole. Any fault leaves the shown address as it was, and
// notAnAddress names the full text; a name is refused as notADigit and a port as portIsFixed. A
// single value fills only the focused field and is checked as one part. Zero-padded parts read as
// decimal, and an empty clipboard changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Pasted, TypedOrPastedAddressTest,
    ::testing::Values(
        EntryCase{"whole", true, kShown, "127.0.0.2", "127.0.0.2", {}},
        EntryCase{
            "with_blanks_and_line_break", true, kShown, "  127.20.30.40\n", "127.20.30.40", {}},
        EntryCase{"with_a_leading_blank", true, kShown, " 127.0.20.1", "127.0.20.1", {}},
        EntryCase{"leading_zeros_are_decimal", true, kShown, "127.000.010.001", "127.0.10.1", {}},
        EntryCase{"port", true, kShown, "127.0.0.2:4370", kShown, messages::portIsFixed()},
        EntryCase{"empty_port", true, kShown, "127.0.0.2:", kShown, messages::portIsFixed()},
        EntryCase{"four_digits", true, kShown, "0127.0.0.1", kShown,
                  messages::notAnAddress(QStringLiteral("0127.0.0.1"))},
        EntryCase{"a_fourth_digit", true, kShown, "1270.0.20.1", kShown,
                  messages::notAnAddress(QStringLiteral("1270.0.20.1"))},
        EntryCase{"part_of_999", true, kShown, "999.1.1.1", kShown,
                  messages::notAnAddress(QStringLiteral("999.1.1.1"))},
        EntryCase{"three_parts", true, kShown, "127.0.1", kShown,
                  messages::notAnAddress(QStringLiteral("127.0.1"))},
        EntryCase{"five_parts", true, kShown, "1.2.3.4.5", kShown,
                  messages::notAnAddress(QStringLiteral("1.2.3.4.5"))},
        EntryCase{"a_name", true, kShown, "localhost", kShown,
                  messages::notADigit(QStringLiteral("localhost"))},
        EntryCase{"one_value_goes_into_the_field", true, kShown, "55", "127.55.1.201", {}},
        EntryCase{"one_value_with_blanks", true, kShown, " 55 ", "127.55.1.201", {}},
        EntryCase{"one_value_past_255", true, kShown, "999", kShown,
                  messages::partOutOfRange(QStringLiteral("999"))},
        EntryCase{"one_value_of_four_digits", true, kShown, "1234", kShown,
                  messages::tooManyDigits(QStringLiteral("1234"))},
        EntryCase{"one_value_with_a_leading_zero", true, kShown, "0127", kShown,
                  messages::tooManyDigits(QStringLiteral("0127"))},
        EntryCase{"nothing", true, kShown, "", kShown, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AddressEntryTest, ARefusalStaysShownUntilThePartItIsAboutIsCorrected) {
    QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
    QSignalSpy cleared(entry_, &TIpAddressEdit::refusalCleared);
    enter(0);
    // The 0 after "127" is refused as a fourth digit; the dot then moves on and the later parts
    // fill normally.
    type(QStringLiteral("1270.0.20.1"));
    const QString reason = messages::tooManyDigits(QStringLiteral("1270"));
    EXPECT_EQ(refusals.count(), 1);
    EXPECT_EQ(focusedField(), 3) << "the digits after the refused one went on into their parts";
    // The keys typed after it, in other parts, left it standing.
    expectRefusalShown(reason, 0);

    // Away to another program and back: the note is not left over the other program's window.
    QWidget other;
    other.show();
    // Activating another window deactivates the entry's window, so the note hides. Reactivating
    // shows it again with the same reason, because the message still stands.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(note()->isVisible());
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    expectRefusalShown(reason, 0);

    // Typing the refused part anew is the correction.
    enter(0);
    // enter(0) selects "127", so typing "10" replaces the refused part. That clears the refusal
    // and emits refusalCleared once.
    type(QStringLiteral("10"));
    EXPECT_EQ(entry_->text(), QStringLiteral("10.0.20.1"));
    expectNoRefusalShown();
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(AddressEntryTest, APortIsRefusedWithItsDigitsUntilAnEdit) {
    QSignalSpy refusals(entry_, &TIpAddressEdit::inputRefused);
    enter(0);
    // The colon after a full fourth part is refused as a port, and focus stays in field 3.
    type(QStringLiteral("127.0.0.1:"));
    expectRefusalShown(messages::portIsFixed(), 3);
    EXPECT_EQ(focusedField(), 3) << "the refusal leaves the installer where they were";

    type(QStringLiteral("4370"));
    EXPECT_EQ(refusals.count(), 5) << "each digit of the port is refused, with the same reason";
    EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.1"));
    expectRefusalShown(messages::portIsFixed(), 3);

    // Backspace is an edit, not more of what was refused: typing goes on from there.
    type(QStringLiteral("\b7"));
    // Backspace erased the last "1" and 7 took its place, so the digit counts as part of the
    // address, not as more of the port.
    EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(refusals.count(), 5);
    expectNoRefusalShown();
}

TEST_F(AddressEntryTest, AWholeAddressPastedOrSetReplacesARefusal) {
    // Both ways of replacing the whole address, by paste and by setText, must withdraw a standing
    // refusal.
    for (const bool paste : {true, false}) {
        SCOPED_TRACE(paste ? "pasted" : "set");
        ASSERT_TRUE(entry_->setText(QString()));
        enter(0);
        type(QStringLiteral("12a"));
        expectRefusalShown(messages::notADigit(QStringLiteral("a")), 0);
        if (paste) {
            // The paste goes into field 2, not the refused field 0, so it is the whole address,
            // not a correction of that part, that clears the refusal.
            enter(2);
            this->paste(QStringLiteral("127.0.0.5"));
        } else {
            ASSERT_TRUE(entry_->setText(QStringLiteral("127.0.0.5")));
        }
        EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.5"));
        expectNoRefusalShown();
    }
}

TEST_F(AddressEntryTest, EnteringAFieldSelectsItsContent) {
    ASSERT_TRUE(entry_->setText(QStringLiteral("192.168.1.201")));
    enter(0);
    // Entering a field selects its content, so the first digit typed replaces it instead of
    // joining it.
    EXPECT_EQ(entry_->field(0)->selectedText(), QStringLiteral("192"));
    type(QStringLiteral("10."));
    EXPECT_EQ(focusedField(), 1);
    EXPECT_EQ(entry_->field(1)->selectedText(), QStringLiteral("168"));
    type(QStringLiteral("172."));
    EXPECT_EQ(focusedField(), 2);
    // "10." and "172." replaced the first two parts; field 2 still holds the "1" set earlier, now
    // selected.
    EXPECT_EQ(entry_->field(2)->selectedText(), QStringLiteral("1"));
}

TEST_F(AddressEntryTest, PastingAWholeAddressIntoAnyFieldFillsAllFour) {
    for (int index = 0; index < TIpAddressEdit::kFieldCount; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(entry_->setText(QStringLiteral("127.0.1.201")));
        enter(index);
        paste(QStringLiteral("127.0.0.%1").arg(index + 2));
        EXPECT_EQ(entry_->text(), QStringLiteral("127.0.0.%1").arg(index + 2));
        // Focus ends in the last field whichever field took the paste.
        EXPECT_EQ(focusedField(), TIpAddressEdit::kFieldCount - 1);
    }
}

TEST_F(AddressEntryTest, TextIsThePartsAsTheyStandWithNoZeroNobodyTyped) {
    ASSERT_TRUE(entry_->setText(QString()));
    // An entry with nothing typed reads as empty, not as "...": the dots appear only once some
    // part has content.
    EXPECT_EQ(entry_->text(), QString());
    EXPECT_TRUE(entry_->text().isEmpty());

    enter(2);
    type(QStringLiteral("7"));
    EXPECT_EQ(entry_->text(), QStringLiteral("..7."));

    ASSERT_TRUE(entry_->setText(QStringLiteral("127.9.8.7")));
    enter(1);
    type(QStringLiteral("\b"));
    // Backspace erases field 1's selected "9" and leaves the part empty, not 0.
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
        // Tab from any field leaves the entry for the next control, not the next field; Shift+Tab
        // leaves it for the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(after_->hasFocus());

        enter(index);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(before_->hasFocus());
    }
}

}  // namespace pairvane::testing
