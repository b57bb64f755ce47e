#pragma once

// The IPv4 address entry: four fields of 0 to 255 between fixed dots, typed like one line.
//
// - Typing "." after some digits, or a third digit, moves to the next field. A "." typed into a
//   field just entered (empty, or its old content still selected) is swallowed, so typing a
//   whole address such as "192.168.1.201" works whether or not a field filled up on its own.
// - Moving into a field by keyboard or from code selects its content, so typing replaces it.
// - Backspace (or the left arrow) at the start of a field moves to the end of the field before,
//   so holding Backspace keeps erasing backwards; the right arrow at the end moves forward.
// - A digit that would take a field past 255 is refused; the field keeps what it had.
// - Pasting text that holds a "." into any field fills all four fields when the text is a whole
//   address (four values of 0 to 255) and is ignored otherwise; other pastes go into the field.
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

    // The four values in decimal joined by ".", without leading zeros; empty when all four fields
    // are empty. A field left empty while another holds a value counts as 0, so the text is
    // always either empty or a whole address ("10..1." reads "10.0.1.0").
    QString text() const;
    // Shows `text` if it is empty (all fields emptied) or a whole address; returns false and
    // leaves the fields as they were for anything else.
    bool setText(const QString& text);

    // The field with the given index, 0 to 3, left to right.
    TIpOctetField* field(int index) const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterField(int index);
    void enterFieldAtEnd(int index);
    void fillFromPaste(const QString& text);

    std::array<TIpOctetField*, kFieldCount> fields_{};
};

}  // namespace pairvane
