#pragma once

// The real window on the real network link, clicked from outside as an installer clicks it, with
// the times from the click to what the installer sees: the first box asked to show, and the log
// painted after the action's last line. Its boxes go through a seam that records them and never
// blocks (timed_message_boxes.h); its clock moves a minute per reading, so that no click is taken
// for a double-click; its cursor is the real one. Runs on the caller's thread, which must be the
// GUI thread, and waits in Qt's event loop rather than polling it, so the window's work gets the
// same share of the machine as it would in the program.
//
// "Drawn" is the window's own paint: a click counts as drawn once its action is done
// (actionFinished()) and the event loop has then processed a paint of the button, which every
// action ends by enabling again, with no change to the log left unpainted. The action's last
// lines and actionFinished() come in one go, and one update request of the window paints every
// widget changed since the last, so that paint is the one that shows them. Nothing forces it: it
// comes when the window's own update request does.

#include "bench/timed_message_boxes.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QEventLoop;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace pairvane {
class TfrmMain;
class TIpAddressEdit;
}  // namespace pairvane

namespace pairvane::bench {

// What one click showed, in milliseconds from the click.
struct ClickTimes {
    std::optional<double> boxAtMs;  // the click's first box
    QString boxText;
    double drawnAtMs = 0;
    QStringList log;  // the log's lines once drawn
};

class WindowClicks {
public:
    WindowClicks();
    ~WindowClicks();

    WindowClicks(const WindowClicks&) = delete;
    WindowClicks& operator=(const WindowClicks&) = delete;

    // Shows the window and waits for its first paint; what went wrong, or nothing.
    QString show();
    // Types `address`; nothing is clicked before this, so the window dials no other address.
    QString setAddress(const QString& address);
    QString chooseRole(bool master);
    // Clicks the button, which must read `caption`, and waits for the click to be drawn.
    std::variant<ClickTimes, QString> click(const QString& caption);

private:
    class PaintWatch;

    // Runs the event loop until `done` holds, checked whenever the window paints its button or
    // log or ends an action; false when the time ran out first.
    bool waitFor(std::function<bool()> done, int timeoutMs);
    void wake();
    double elapsedMs() const;

    QElapsedTimer clock_;
    qint64 ticks_ = 0;
    int paints_ = 0;             // of the log's viewport, since the window was made
    bool logUnpainted_ = false;  // the log changed since its viewport was last painted
    bool finished_ = false;
    bool buttonPaintedAfterFinish_ = false;
    std::function<bool()> waitingFor_;
    QEventLoop* loop_ = nullptr;

    // Declared before the window, so it outlives it: the window's last paint events still reach it.
    std::unique_ptr<PaintWatch> paintWatch_;
    TimedMessageBoxes* boxes_ = nullptr;  // owned by the window
    std::unique_ptr<TfrmMain> window_;
    TIpAddressEdit* address_ = nullptr;
    QPushButton* button_ = nullptr;
    QRadioButton* master_ = nullptr;
    QRadioButton* slave_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
};

}  // namespace pairvane::bench
