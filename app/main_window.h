#pragma once

// The program's one window, frmMain: the address row, the role box and the log. It owns the link
// to the terminal (TermSdk1) and hands the button's click to the phase actions; the window's own
// behaviour is the log and the standard report for errors raised during a click.

#include "configuration_view.h"
#include "cursor_control.h"
#include "message_boxes.h"
#include "skin_data.h"
#include "term_sdk.h"

#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace pairvane {

class TIpAddressEdit;

class TfrmMain : public QWidget, public TConfigurationView {
    Q_OBJECT

public:
    // `termSdk` is the link the window owns from now on. Missing seams get the real Qt ones.
    explicit TfrmMain(std::unique_ptr<TTermSdk> termSdk,
                      std::unique_ptr<TMessageBoxes> messageBoxes = nullptr,
                      std::unique_ptr<TCursorControl> cursorControl = nullptr,
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The click on btnUpdate. Never throws: an error raised while the click is handled ends it
    // there and is shown in the standard report, a modal error box titled with the application's
    // title that carries the error's message.
    void btnUpdateClick();
    // These two let an error from the link through; only a click reports it.
    bool Validation();
    void GetDeviceInfo();

    // TConfigurationView
    QString addressText() const override;
    bool masterSelected() const override;
    int phase() const override;
    void setPhase(int phase) override;
    void clearLog() override;
    void AddInfo(const QString& line) override;
    void showMessage(MessageIcon icon, const QString& caption, const QString& text) override;
    void setHourglassCursor() override;
    void restoreCursor() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void arrangeTabOrder();
    void centreOnScreen();
    void showStandardReport(const QString& message) noexcept;

    std::unique_ptr<TTermSdk> TermSdk1;
    std::unique_ptr<TMessageBoxes> messageBoxes_;
    std::unique_ptr<TCursorControl> cursorControl_;
    TSkinData SkinData1;

    QLabel* Label1 = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rbtnMaster = nullptr;
    QRadioButton* rbtnSalve = nullptr;
    TIpAddressEdit* edtIP = nullptr;

    bool centred_ = false;
};

}  // namespace pairvane
