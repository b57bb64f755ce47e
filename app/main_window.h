#pragma once

// The program's one window, frmMain: the address row, the role box and the log. It owns the link
// to the terminal (TermSdk1, on its own thread) and hands the button's click to the phase actions;
// the window's own behaviour is the log, the standard report for errors raised during a click, and
// taking only the clicks an installer meant.

#include "app/cursor_control.h"
#include "app/message_boxes.h"
#include "app/skin_data.h"
#include "configuration/configuration_view.h"
#include "terminal_sdk/term_sdk.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace pairvane {

class TIpAddressEdit;
class TLinkWorker;

// A monotonic clock in milliseconds; a seam so tests decide how much time passes between clicks.
using TMonotonicClock = std::function<qint64()>;

class TfrmMain : public QWidget, public TConfigurationView {
    Q_OBJECT

public:
    // `termSdk` is the link the window owns from now on. Missing seams get the real ones.
    explicit TfrmMain(std::unique_ptr<TTermSdk> termSdk,
                      std::unique_ptr<TMessageBoxes> messageBoxes = nullptr,
                      std::unique_ptr<TCursorControl> cursorControl = nullptr,
                      TMonotonicClock clock = nullptr, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The click on btnUpdate, once it counts: Validation on the GUI thread, then the phase's
    // action on the link's thread. Returns at once; actionFinished() follows when the action is
    // done. Never throws: an error raised by the link ends the action there and is shown in the
    // standard report, a modal error box titled with the application's title that carries the
    // error's message.
    void btnUpdateClick();
    bool Validation();

    // True from a click's start until its action is done; the button takes no clicks meanwhile.
    bool actionRunning() const { return actionRunning_; }

    // TConfigurationView, on the GUI thread only
    QString addressText() const override;
    bool masterSelected() const override;
    int phase() const override;
    void setPhase(int phase) override;
    void clearLog() override;
    void AddInfo(const QString& line) override;
    void showMessage(MessageIcon icon, const QString& caption, const QString& text,
                     const QString& informativeText) override;
    void setHourglassCursor() override;
    void restoreCursor() override;

signals:
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void arrangeTabOrder();
    void centreOnScreen();
    // A click counts only when no action runs and the button has shown its caption for at least
    // the desktop's double-click interval: the second click of a double-click, or a click aimed at
    // the caption that was there a moment ago, must not run the next phase.
    void onButtonClicked();
    void showStandardReport(const QString& message) noexcept;

    std::unique_ptr<TMessageBoxes> messageBoxes_;
    std::unique_ptr<TCursorControl> cursorControl_;
    TMonotonicClock clock_;
    TSkinData SkinData1;
    TPhaseState phase_;
    qint64 captionShownAt_ = 0;
    bool actionRunning_ = false;

    QLabel* Label1 = nullptr;
    QPushButton* btnUpdate = nullptr;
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
