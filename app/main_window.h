#pragma once

// The program's one window, frmMain: the address row, the role box and the log. It owns the link
// to the terminal (TermSdk1, on its own thread) and hands the button's click to the phase actions;
// the window's own behaviour is the log, the standard report for errors raised during a click, and
// taking only the clicks an installer meant.

#include "app/cursor_control.h"
#include "app/message_boxes.h"
#include "app/skin_data.h"
#include "configuration/window_steps.h"
#include "terminal_sdk/term_sdk.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

namespace pairvane {

class TActionButton;
class TIpAddressEdit;
class TLinkWorker;

// A monotonic clock in milliseconds; a seam so tests decide how much time passes between clicks.
using TMonotonicClock = std::function<qint64()>;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // `termSdk` is the link the window owns from now on. Missing seams get the real ones.
    explicit TfrmMain(std::unique_ptr<TTermSdk> termSdk,
                      std::unique_ptr<TMessageBoxes> messageBoxes = nullptr,
                      std::unique_ptr<TCursorControl> cursorControl = nullptr,
                      TMonotonicClock clock = nullptr, QWidget* parent = nullptr);
    // Drops a link that an action is still waiting on, at once.
    ~TfrmMain() override;

    // The click on btnUpdate, once it counts: the address and the role are read once, here, and
    // the address checked by Validation is the one dialled; the phase's step then runs on the
    // link's thread and its value is drawn here when it is done. Returns at once; actionFinished()
    // follows when the action is done. Never throws.
    void btnUpdateClick();
    // Shows the "Error" box and returns false when `address` is not an address to dial.
    bool Validation(const QString& address);

    // True from a click's start until its action is done; the button takes no clicks meanwhile,
    // is shown and reported busy, and the role cannot change.
    bool actionRunning() const { return actionRunning_; }

    QString addressText() const;
    bool masterSelected() const;
    int phase() const;
    // Sets the phase and the button's caption together.
    void setPhase(int phase);
    void clearLog();
    // Appends exactly one line to the log; an empty text adds an empty line.
    void AddInfo(const QString& line);

signals:
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void arrangeTabOrder();
    void centreOnScreen();
    // A click or key press counts only when no action runs and neither the caption nor the last
    // press on the button is younger than the desktop's double-click interval: the second click
    // of a double-click, a burst of clicks, or a click aimed at the caption that was there a
    // moment ago must not run the next phase.
    void onButtonClicked();

    // The phases' actions: each draws what its start shows, runs its step and draws the result.
    void connectAction(const QString& address);
    void updateAction(Role role);
    void restartAction();
    template <typename Result>
    void runStep(std::function<Result(TTermSdk&)> step, std::function<void(Result)> done);

    // Shows the items in order; a box is modal and returns once closed.
    void draw(const Drawing& drawing);
    void setActionRunning(bool running);
    void endAction();
    void showStandardReport(const QString& message) noexcept;

    std::unique_ptr<TMessageBoxes> messageBoxes_;
    std::unique_ptr<TCursorControl> cursorControl_;
    TMonotonicClock clock_;
    TSkinData SkinData1;
    TPhaseState phase_;
    qint64 captionShownAt_ = 0;
    qint64 lastPressAt_ = 0;
    bool actionRunning_ = false;
    bool buttonHadFocus_ = false;

    QLabel* Label1 = nullptr;
    TActionButton* btnUpdate = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rbtnMaster = nullptr;
    QRadioButton* rbtnSalve = nullptr;
    TIpAddressEdit* edtIP = nullptr;

    bool centred_ = false;

    // Last, so it goes first: a running action ends before the controls it uses are gone.
    // TermSdk1, the link to the terminal, on its own thread.
    std::unique_ptr<TLinkWorker> linkWorker_;
};

}  // namespace pairvane
