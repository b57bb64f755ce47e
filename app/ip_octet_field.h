#pragma once

// One of the four fields of the address entry: up to three digits with a value of 0 to 255.
// It takes a key or a paste only when the field then shows exactly what was typed or pasted;
// anything else is refused whole and reported through refused(). Digits typed straight after a
// refused key are refused too, until a dot, an editing key, a paste or a move into the field: the
// "4370" after a refused ":" must not become part of the address. The field only reports the keys
// that move between fields; TIpAddressEdit decides where focus goes.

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

    // Refuses what was just typed, as the field does itself for a key it cannot take.
    void refuse(const QString& message);

signals:
    // A third digit that makes a value of 100 or more, or the right arrow at the end.
    void nextRequested();
    // "." typed after some digits; the entry moves on, or refuses it in the last field.
    void separatorTyped();
    // Backspace or the left arrow at the very start of the field.
    void previousRequested();
    // A paste whose text holds a "." or a ":" goes to the whole entry instead of this field.
    void addressPasted(const QString& text);
    // A key or paste was not taken; `message` says why.
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pasteFromClipboard();
    void pasteText(const QString& text);
    // The field's text if `inserted` replaced the selection or went in at the cursor.
    QString textWith(const QString& inserted) const;
    // Why the field may not show `candidate`, or empty when it may.
    static QString refusalFor(const QString& candidate);
    void onTextEdited(const QString& text);

    // The message of the refusal that digits typed now still belong to, or empty.
    QString refusing_;
};

}  // namespace pairvane
