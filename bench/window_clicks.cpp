/*
 * Drives the real window from outside and times each click until its result is on screen. A
 * PaintWatch filter on the button and on the log's viewport, together with the window's
 * actionFinished signal, updates shared flags and calls wake(). waitFor() runs a nested event
 * loop, and wake() quits it once the awaited condition holds; otherwise a timer ends it. Calls go
 * show(), then setAddress() before any click, then chooseRole() and click() as needed. The methods
 * after show() use the widgets without checking them, so they rely on show() having found every
 * one.
 */
#include "bench/window_clicks.h"

#include "app/ip_address_edit.h"
#include "app/main_window.h"
#include "terminal_sdk/net_term_sdk.h"

#include <QEvent>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>

namespace pairvane::bench {

namespace {
// Far beyond any click on a line of at most a second's round trip; a click that takes this long
// is a failure, not a figure.
constexpr int kClickTimeoutMs = 30000;
// Bounds only the wait for the log's first paint after show(); once it passes, show() reports a
// failure rather than waiting longer.
constexpr int kShowTimeoutMs = 10000;
}  // namespace

// Sees the paint events of the watched widgets before they are handled; the waiting loop ends
// only after the event loop has handled them and flushed the window's backing store.
class WindowClicks::PaintWatch final : public QObject {
public:
    explicit PaintWatch(std::function<void(QObject*)> painted) : painted_(std::move(painted)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted_(watched);
        }
        // Returns the base class's answer, so the paint is still delivered to the widget; watching
        // never swallows it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject*)> painted_;
};

WindowClicks::WindowClicks()
    : paintWatch_(std::make_unique<PaintWatch>([this](QObject* painted) {
          // A button paint counts only once actionFinished has set finished_, and the flag then
          // stays set until click() clears it. Every other watched paint is of the log's viewport;
          // it counts toward show() and clears the pending-log flag.
          if (painted == button_) {
              buttonPaintedAfterFinish_ = buttonPaintedAfterFinish_ || finished_;
          } else {
              ++paints_;
              logUnpainted_ = false;
          }
          wake();
      })) {
    // The boxes read the same clock_ that click() restarts, so the time they record is measured
    // from the click.
    auto boxes = std::make_unique<TimedMessageBoxes>(clock_);
    boxes_ = boxes.get();
    // Successive readings of the window's clock return 60000, 120000, 180000 and so on.
    window_ = std::make_unique<TfrmMain>(std::make_unique<TNetTermSdk>(), std::move(boxes), nullptr,
                                         [this] { return ticks_ += 60000; });
    QObject::connect(window_.get(), &TfrmMain::actionFinished, paintWatch_.get(), [this] {
        // Set before wake(), so the check made inside wake() already sees the action as done.
        finished_ = true;
        wake();
    });
    address_ = window_->findChild<TIpAddressEdit*>(QStringLiteral("edtIP"));
    button_ = window_->findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    master_ = window_->findChild<QRadioButton*>(QStringLiteral("rbtnMaster"));
    slave_ = window_->findChild<QRadioButton*>(QStringLiteral("rbtnSalve"));
    log_ = window_->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    // A widget that was not found is simply left unwatched here; show() then stops with an error,
    // so no later call reaches a null pointer.
    if (button_) {
        button_->installEventFilter(paintWatch_.get());
    }
    if (log_) {
        log_->viewport()->installEventFilter(paintWatch_.get());
        // Any change to the log's text marks it unpainted until the next viewport paint clears the
        // flag, so a click is not taken as drawn while new lines are still waiting to be shown.
        QObject::connect(log_->document(), &QTextDocument::contentsChanged, paintWatch_.get(),
                         [this] { logUnpainted_ = true; });
    }
}

WindowClicks::~WindowClicks() = default;

QString WindowClicks::show() {
    if (!address_ || !button_ || !master_ || !slave_ || !log_) {
        return QStringLiteral(
            "the window lacks one of edtIP, btnUpdate, rbtnMaster, rbtnSalve, "
            "Memo1");
    }
    window_->show();
    // Waits for a paint of the log's viewport specifically. paints_ counts from construction, so a
    // second call to show() returns at once.
    if (!waitFor([this] { return paints_ > 0; }, kShowTimeoutMs)) {
        return QStringLiteral("the window's log was not painted within %1 ms of showing it")
            .arg(kShowTimeoutMs);
    }
    return {};
}

QString WindowClicks::setAddress(const QString& address) {
    if (!address_->setText(address) || address_->text() != address) {
        return QStringLiteral("the address entry did not take %1").arg(address);
    }
    return {};
}

QString WindowClicks::chooseRole(bool master) {
    (master ? master_ : slave_)->click();
    if (master_->isChecked() != master) {
        return QStringLiteral("the role did not change to %1")
            .arg(master ? master_->text() : slave_->text());
    }
    return {};
}

std::variant<ClickTimes, QString> WindowClicks::click(const QString& caption) {
    if (button_->text() != caption) {
        return QStringLiteral("the button reads \"%1\", not \"%2\"").arg(button_->text(), caption);
    }
    // The recorded box, finished_ and the button flag are cleared, and the clock restarted, just
    // before the click, so every figure belongs to this click alone.
    boxes_->reset();
    finished_ = false;
    buttonPaintedAfterFinish_ = false;
    clock_.start();
    button_->click();
    // The two paints may come in either order, because each one calls wake() and the whole
    // condition is checked again.
    const bool drawn =
        waitFor([this] { return buttonPaintedAfterFinish_ && !logUnpainted_; }, kClickTimeoutMs);
    const double drawnAt = elapsedMs();
    if (!drawn) {
        // finished_ tells the two failures apart: either the action never ended, or it ended but
        // no button paint followed while the log was up to date.
        return QStringLiteral("clicking %1: %2 within %3 ms")
            .arg(caption, finished_ ? QStringLiteral("the window was not painted after the action")
                                    : QStringLiteral("the action was not done"))
            .arg(kClickTimeoutMs);
    }
    ClickTimes times;
    times.boxAtMs = boxes_->shownAtMs;
    times.boxText = boxes_->shownText;
    times.drawnAtMs = drawnAt;
    // One entry per line of the log at the drawn moment; an empty log gives a single empty string.
    times.log = log_->toPlainText().split(u'\n');
    return times;
}

bool WindowClicks::waitFor(std::function<bool()> done, int timeoutMs) {
    // A condition that already holds returns before any loop is built.
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // waitingFor_ and loop_ are set only while the loop runs, so a wake() caused by a paint
    // outside any wait does nothing.
    waitingFor_ = std::move(done);
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    // Checked once more after the loop, so a deadline that fires in the same pass as the last
    // needed paint still counts as met.
    const bool met = waitingFor_();
    waitingFor_ = nullptr;
    return met;
}

void WindowClicks::wake() {
    // Quits only while a wait is running and its condition now holds. An early wake leaves the
    // loop running until the next paint, the action's end or the deadline.
    if (loop_ && waitingFor_ && waitingFor_()) {
        loop_->quit();
    }
}

double WindowClicks::elapsedMs() const {
    // Nanoseconds since the clock's last start, given as fractional milliseconds: 1500000 ns reads
    // as 1.5.
    return static_cast<double>(clock_.nsecsElapsed()) / 1e6;
}

}  // namespace pairvane::bench
