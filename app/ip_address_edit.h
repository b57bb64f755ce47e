#pragma once

// The IPv4 address entry: four fields of 0 to 255 between fixed dots, typed like one line. What
// it reads is what the installer typed or pasted, never an address made up by moving digits from
// one part to another; whatever it refused stays in sight until the installer corrects it.
//
// - Every digit goes into the field the installer is typing in: the first until a "." is typed,
//   then the next. A field never moves on by itself, so a fourth digit is refused in its own field
//   ("1270" keeps "127", "0127" keeps "012"), never taken as the start of the next part. A "."
//   typed into a field just entered (empty, or its old content still selected) is swallowed, so a
//   "." typed twice does not skip a part.
// - Moving into a field by keyboard or from code selects its content, so typing replaces it.
// - Backspace (or the left arrow) at the start of a field moves to the end of the field before,
//   so holding Backspace keeps erasing backwards; the right arrow at the end moves forward.
// - Blanks before a part are dropped, typed or pasted.
// - A key that would not leave the field showing what was typed is refused alone, and the keys
//   after it are typed as usual: a digit that would take a field past 255 or past three digits, a
//   letter, a blank after a digit. A ":" is refused with the port digits after it, and a "." after
//   the fourth part with the digits of the fifth: they belong to no part. A paste that is not one
//   whole address (a ":" and a port after it, five parts, "0127") or, without a dot, not a value
//   the field can take, is refused whole. A whole address pasted into any field fills all four.
// - A refusal beeps, emits inputRefused() and stands until the installer corrects the field it is
//   about (erases or replaces some of it, pastes, or types into it again after leaving it), a
//   whole address is pasted or setText() is called; digits typed straight on are no correction.
//   While it stands, the entry and that field are marked (the "refused" property, for the skin),
//   the reason is shown under the entry and is the accessible description of the entry and its
//   fields.
// - Return or Enter in any field emits returnPressed().
// - Tab and Shift+Tab leave the entry from any field: it is one stop in the window's tab order.
// - Only digits can be typed; nothing is ever looked up by name.

#include <QFrame>
#include <QString>

#include <array>

namespace pairvane {

class TIpOctetField;
class TRefusalNote;

class TIpAddressEdit : public QFrame {
    Q_OBJECT

public:
    static constexpr int kFieldCount = 4;

    explicit TIpAddressEdit(QWidget* parent = nullptr);

    // The four fields as they stand, joined by ".": "127.0.0." when the last is empty, ".168.1.201"
    // when the first is, "" when all four are. A field nobody filled never reads as 0, so an
    // address with an empty part is incomplete, not another address.
    QString text() const;
    // Shows `text` if it is something text() can return: "" (all fields emptied) or four parts,
    // each empty or a value of 0 to 255, joined by "." (leading zeros are dropped). Returns false
    // and leaves the fields as they were for anything else.
    bool setText(const QString& text);

    // The field with the given index, 0 to 3, left to right.
    TIpOctetField* field(int index) const;

    // Why the entry last refused a key or a paste, while that refusal stands; empty otherwise.
    QString refusal() const { return refusal_; }
    // The field the standing refusal is about, or -1.
    int refusedField() const { return refusedField_; }

signals:
    // A key or paste was refused; `message` is what the installer is shown.
    void inputRefused(const QString& message);
    // The standing refusal was corrected, or replaced by a new address.
    void refusalCleared();
    void returnPressed();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterField(int index);
    void enterFieldAtEnd(int index);
    void fillFromPaste(int index, const QString& text);
    void refuse(int index, const QString& message);
    void clearRefusal();
    // Marks the entry and its fields, and gives them the accessible description, for refusal_.
    void showRefusal();

    std::array<TIpOctetField*, kFieldCount> fields_{};
    TRefusalNote* note_ = nullptr;
    QString refusal_;
    int refusedField_ = -1;
};

}  // namespace pairvane
