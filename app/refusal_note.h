#pragma once

// A note just under a control that says why the control refused what was typed. Unlike a tooltip,
// which the next key or mouse move removes, it stays until the control withdraws it, so an
// installer who types without looking at the screen still finds the reason when they look up. It
// follows its control when the window moves and is hidden while that window is not the active one,
// so it never floats over a message box or another program.

#include <QLabel>
#include <QPointer>
#include <QString>

namespace pairvane {

class TRefusalNote : public QLabel {
    Q_OBJECT

public:
    // The note belongs to `anchor` and is shown under it.
    explicit TRefusalNote(QWidget* anchor);

    // Shows `message` until withdraw() or the next showMessage().
    void showMessage(const QString& message);
    void withdraw();
    // The message that stands, shown or for now hidden with its window; empty when none does.
    QString message() const { return message_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    // Shows the note under its anchor when a message stands and the anchor's window is the active
    // one; hides it otherwise.
    void follow();

    QWidget* anchor_;
    QPointer<QWidget> watchedWindow_;
    QString message_;
};

}  // namespace pairvane
