#pragma once

// The IPv4 address entry: four fields of 0 to 255 between fixed dots, typed like one line. What
// it reads is what the installer typed or pasted, never an address made up from part of it.
//
// - Typing "." after some digits moves to the next field; so does a third digit that makes a value
//   of 100 or more. A "." typed into a field just entered (empty, or its old content still
//   selected) is swallowed, so typing a whole address such as "192.168.1.201" works whether or
//   not a field filled up on its own.
// - Moving into a field by keyboard or from code selects its content, so typing replaces it.
// - Backspace (or the left arrow) at the start of a field moves to the end of the field before,
//   so holding Backspace keeps erasing backwards; the right arrow at the end moves forward.
// - A key that would not leave the field showing what was typed is refused whole: a digit that
//   would take a field past 255 or past three digits, a letter, a ":", a "." after the fourth
//   part. So is a paste that is not one whole address (a ":" and a port after it, five parts,
//   "0127"), or, without a dot, not a value the field can take. A whole address pasted into any
//   field fills all four. Each refusal beeps, shows why next to the entry and emits
//   inputRefused(); the fields keep what they had.
// - Return or Enter in any field emits returnPressed().
// - Tab and Shift+Tab leave the entry from any field: it is one stop in the window's tab order.
// - Only digits can be typed; nothing is ever looked up by name.

#include <QFrame>
#include <QString>

#include <array>

namespace pairvane {

class TIpOctetField;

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

signals:
    // A key or paste was refused; `message` is what the installer is shown.
    void inputRefused(const QString& message);
    void returnPressed();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterField(int index);
    void enterFieldAtEnd(int index);
    void fillFromPaste(const QString& text);
    void refuse(const QString& message);

    std::array<TIpOctetField*, kFieldCount> fields_{};
};

}  // namespace pairvane
