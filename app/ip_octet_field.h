#pragma once

// One of the four fields of the address entry: up to three digits with a value of 0 to 255.
// It only reports the keys that move between fields; TIpAddressEdit decides where focus goes.

#include <QLineEdit>
#include <QString>

#include <optional>

namespace pairvane {

class TIpOctetField : public QLineEdit {
    Q_OBJECT

public:
    explicit TIpOctetField(QWidget* parent = nullptr);

    // The field's value, or nothing when it is empty.
    std::optional<int> value() const;
    // Shows the value without leading zeros (what the user typed may have them).
    void normalise();

    // True when `text` is a value a field may hold: empty, or one to three digits of 0 to 255.
    static bool isOctetText(const QString& text);

signals:
    // "." after some typed digits, a third digit, or the right arrow at the end.
    void nextRequested();
    // Backspace or the left arrow at the very start of the field.
    void previousRequested();
    // A paste whose text holds a "." goes to the whole entry instead of this field.
    void addressPasted(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteFromClipboard();
    void onTextEdited(const QString& text);
};

}  // namespace pairvane
