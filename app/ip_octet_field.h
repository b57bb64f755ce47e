#pragma once

// One of the four fields of the address entry: up to three digits with a value of 0 to 255.
// It takes a key or a paste only when the field then shows exactly what was typed or pasted;
// anything else is refused whole and reported through refused(). A refused key costs only itself:
// the digits typed after it go in as usual. The exceptions are digits that belong to no part of
// the address at all: after a ":" they are the port, and after a "." in the last field a fifth
// part; each of them is refused too, until a dot, an editing key, a paste or a move into the
// field. The field only reports the keys that move between fields; TIpAddressEdit decides where
// focus goes and how a refusal is shown.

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
    // Shows the value without leading zeros (what the user typed may have them). A field marked
    // as refused keeps what was typed, so the installer sees the digits the refusal is about.
    void normalise();

    // True when `text` is a value a field may hold: empty, or one to three digits of 0 to 255.
    static bool isOctetText(const QString& text);

    // Refuses the key just typed with `message`, and the digits typed after it too: they belong to
    // no part of the address (a port, a fifth part).
    void refuseWhatFollows(const QString& message);

    // Shows (or takes away) the mark of a standing refusal that is about this field.
    void setRefusalMark(bool marked);
    bool isMarkedRefused() const;

signals:
    // The right arrow at the end of the field.
    void nextRequested();
    // "." typed after some digits; the entry moves on, or refuses it in the last field.
    void separatorTyped();
    // Backspace or the left arrow at the very start of the field.
    void previousRequested();
    // A paste whose text holds a "." or a ":" goes to the whole entry instead of this field.
    void addressPasted(const QString& text);
    // A key or paste was not taken; `message` says why.
    void refused(const QString& message);
    // The installer changed the field on purpose after a refusal: erased or replaced some of it,
    // pasted into it, or typed into it after leaving it. Digits typed straight on after a refused
    // key are not a correction: they are what the installer typed next.
    void corrected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Refuses what was just typed or pasted; the keys after it are typed as usual.
    void refuse(const QString& message);
    void pasteFromClipboard();
    void pasteText(const QString& text);
    // The field's text if `inserted` replaced the selection or went in at the cursor.
    QString textWith(const QString& inserted) const;
    // True when text typed now would stand before every digit the field keeps.
    bool atLeadingEdge() const;
    // Why the field may not show `candidate`, or empty when it may.
    static QString refusalFor(const QString& candidate);
    // Reports an edit that changed the field from `before` unless it was typing straight on.
    void reportEdit(const QString& before, bool replacedSelection);

    // The message for digits typed now that belong to no part (port, fifth part), or empty.
    QString beyondAddress_;
    // True from a refusal in this field until the caret leaves the field or is moved: digits typed
    // meanwhile are the installer typing on, not a correction.
    bool typingOn_ = false;
};

}  // namespace pairvane
