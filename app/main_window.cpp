#include "app/main_window.h"

#include "app/accessible_roles.h"
#include "app/action_button.h"
#include "app/app_icon.h"
#include "app/app_identity.h"
#include "app/ip_address_edit.h"
#include "app/link_worker.h"
#include "app/window_font.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace pairvane {

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 365;
constexpr const char* kTagProperty = "tag";

// Marks a block that AddInfo wrote, so an empty first line can be told from an empty log.
constexpr int kLogLineState = 1;

TMonotonicClock steadyClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

void setBlueText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, Qt::blue);
    widget->setPalette(palette);
}

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<TTermSdk> termSdk, std::unique_ptr<TMessageBoxes> messageBoxes,
                   std::unique_ptr<TCursorControl> cursorControl, TMonotonicClock clock,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      messageBoxes_(messageBoxes ? std::move(messageBoxes) : std::make_unique<TQtMessageBoxes>()),
      cursorControl_(cursorControl ? std::move(cursorControl)
                                   : std::make_unique<TQtCursorControl>()),
      clock_(clock ? std::move(clock) : steadyClock()),
      linkWorker_(std::make_unique<TLinkWorker>(std::move(termSdk))) {
    useAccessibleRoles();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(applicationTitle());
    setWindowIcon(applicationIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(windowFont(true));

    createControls();
    arrangeTabOrder();
    SkinData1.apply(this);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::createControls() {
    Label1 = new QLabel(QStringLiteral("IP :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 10, 21, 13);

    btnUpdate = new TActionButton(this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->setGeometry(184, 4, 107, 25);
    setPhase(phaseConnect);
    // Return and Enter press the button too, so keys take the same path as clicks. Its
    // accessible name stays its caption, which says what the next press does.
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmMain::onButtonClicked);
    btnUpdate->setAutoDefault(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 82, 300, 283);
    Memo1->setFont(windowFont(false));
    setBlueText(Memo1);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on, as everywhere else in the window, rather than typing a tab into the log.
    Memo1->setTabChangesFocus(true);
    Memo1->setAccessibleName(tr("Activity log"));

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 34, 300, 48);
    // The box has no caption on screen; a screen reader still names what its two buttons choose.
    GroupBox1->setAccessibleName(tr("Role"));

    rbtnMaster = new QRadioButton(QStringLiteral("Master"), GroupBox1);
    rbtnMaster->setObjectName(QStringLiteral("rbtnMaster"));
    rbtnMaster->setGeometry(80, 18, 57, 17);
    rbtnMaster->setChecked(true);

    rbtnSalve = new QRadioButton(QStringLiteral("Slave"), GroupBox1);
    rbtnSalve->setObjectName(QStringLiteral("rbtnSalve"));
    rbtnSalve->setGeometry(176, 18, 57, 17);

    edtIP = new TIpAddressEdit(this);
    edtIP->setObjectName(QStringLiteral("edtIP"));
    edtIP->setGeometry(40, 6, 113, 21);
    edtIP->setFont(windowFont(false));
    setBlueText(edtIP);
    edtIP->setText(QStringLiteral("192.168.1.201"));
    Label1->setBuddy(edtIP);
    // Return or Enter in the address goes through the button, as a click would.
    connect(edtIP, &TIpAddressEdit::returnPressed, btnUpdate, &QPushButton::click);
    // First in the tab order, so the window opens ready for an address to be typed.
    edtIP->setFocus();
}

void TfrmMain::arrangeTabOrder() {
    QWidget::setTabOrder(edtIP, rbtnMaster);
    QWidget::setTabOrder(rbtnMaster, rbtnSalve);
    QWidget::setTabOrder(rbtnSalve, btnUpdate);
    QWidget::setTabOrder(btnUpdate, Memo1);
}

void TfrmMain::onButtonClicked() {
    // Counted from the later of the caption's change and the last press, so a burst of any
    // length acts once: each press of it restarts the interval.
    const qint64 now = clock_();
    const qint64 quietFor = now - std::max(captionShownAt_, lastPressAt_);
    lastPressAt_ = now;
    if (actionRunning_ || quietFor < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        return;
    }
    btnUpdateClick();
}

void TfrmMain::btnUpdateClick() {
    if (actionRunning_) {
        return;
    }
    // Read once: the address checked is the one dialled, and the role the one written and shown.
    const QString address = addressText();
    if (!Validation(address)) {
        return;
    }
    switch (phase_.phase()) {
        case phaseConnect:
            connectAction(address);
            break;
        case phaseUpdate:
            updateAction(masterSelected() ? Role::Master : Role::Slave);
            break;
        case phaseRestart:
            restartAction();
            break;
        default:
            break;
    }
}

bool TfrmMain::Validation(const QString& address) {
    if (const auto refusal = addressRefusal(address)) {
        draw({*refusal});
        return false;
    }
    return true;
}

void TfrmMain::connectAction(const QString& address) {
    setActionRunning(true);
    draw(connectStarts());
    runStep<ConnectResult>([address](TTermSdk& sdk) { return connectAndReport(sdk, address); },
                           [this, address](ConnectResult result) {
                               draw(connectFinished(address, result));
                               endAction();
                           });
}

void TfrmMain::updateAction(Role role) {
    setActionRunning(true);
    draw(updateStarts());
    runStep<ProfileUpdate>([role](TTermSdk& sdk) { return writeRoleProfile(sdk, role); },
                           [this](ProfileUpdate update) {
                               // The box is shown here, on the GUI thread, while no step runs: the
                               // enable is a step of its own that starts once the box is closed.
                               draw(profileWritten(update));
                               if (!enableFollows(update)) {
                                   endAction();
                                   return;
                               }
                               runStep<EnableResult>(
                                   [update](TTermSdk& sdk) { return finishUpdate(sdk, update); },
                                   [this, update](EnableResult enable) {
                                       draw(updateFinished(update, enable));
                                       endAction();
                                   });
                           });
}

void TfrmMain::restartAction() {
    setActionRunning(true);
    draw(restartStarts());
    runStep<RestartResult>([](TTermSdk& sdk) { return restartTerminal(sdk); },
                           [this](RestartResult result) {
                               draw(restartFinished(result));
                               endAction();
                           });
}

template <typename Result>
void TfrmMain::runStep(std::function<Result(TTermSdk&)> step, std::function<void(Result)> done) {
    linkWorker_->run<Result>(std::move(step), std::move(done), [this](const QString& error) {
        // Not a link that broke (the steps return those): something no step foresaw. The link's
        // state is unknown, so the next click connects anew.
        draw({BusyCursor{false}, ShowPhase{phaseConnect}, ErrorReport{error}});
        endAction();
    });
}

void TfrmMain::draw(const Drawing& drawing) {
    for (const Shown& item : drawing) {
        std::visit(
            [this](const auto& shown) {
                using T = std::decay_t<decltype(shown)>;
                if constexpr (std::is_same_v<T, ClearLog>) {
                    clearLog();
                } else if constexpr (std::is_same_v<T, LogLine>) {
                    AddInfo(shown.text);
                } else if constexpr (std::is_same_v<T, ShowBox>) {
                    messageBoxes_->show(this, shown.icon, shown.caption, shown.text, shown.why);
                } else if constexpr (std::is_same_v<T, ErrorReport>) {
                    showStandardReport(shown.message);
                } else if constexpr (std::is_same_v<T, ShowPhase>) {
                    setPhase(shown.phase);
                } else if constexpr (std::is_same_v<T, BusyCursor>) {
                    if (shown.busy) {
                        cursorControl_->setHourglass();
                    } else {
                        cursorControl_->restore();
                    }
                }
            },
            item);
    }
}

void TfrmMain::setActionRunning(bool running) {
    actionRunning_ = running;
    // The button takes no press while an action runs, and says so to the eye and to assistive
    // technology; the role shown is the role being written. Focus comes back to the button.
    const bool hadFocus = btnUpdate->hasFocus();
    btnUpdate->setEnabled(!running);
    btnUpdate->setProperty(TActionButton::kBusyProperty, running);
    // A style sheet reads a dynamic property only when the widget is polished again.
    btnUpdate->style()->unpolish(btnUpdate);
    btnUpdate->style()->polish(btnUpdate);
    btnUpdate->setAccessibleDescription(running ? tr("Busy: the terminal is being asked")
                                                : QString());
    rbtnMaster->setEnabled(!running);
    rbtnSalve->setEnabled(!running);
    if (running) {
        buttonHadFocus_ = hadFocus;
    } else if (buttonHadFocus_) {
        btnUpdate->setFocus();
        buttonHadFocus_ = false;
    }
}

void TfrmMain::endAction() {
    setActionRunning(false);
    emit actionFinished();
}

void TfrmMain::showStandardReport(const QString& message) noexcept {
    try {
        messageBoxes_->show(this, MessageIcon::Error, applicationTitle(), message, {});
    } catch (...) {
        // The report is the last stop before Qt's event loop, which must never see an exception;
        // a report that cannot be shown is lost rather than taking the program down.
    }
}

QString TfrmMain::addressText() const {
    return edtIP->text();
}

bool TfrmMain::masterSelected() const {
    return rbtnMaster->isChecked();
}

int TfrmMain::phase() const {
    return phase_.phase();
}

void TfrmMain::setPhase(int phase) {
    phase_.setPhase(phase);
    btnUpdate->setProperty(kTagProperty, phase_.phase());
    btnUpdate->setText(phase_.caption());
    captionShownAt_ = clock_();
}

void TfrmMain::clearLog() {
    Memo1->clear();
}

void TfrmMain::AddInfo(const QString& line) {
    QTextDocument* log = Memo1->document();
    QTextCursor cursor(log);
    cursor.movePosition(QTextCursor::End);
    // appendPlainText would write into the empty first block and so drop an empty first line.
    const bool firstLine = log->isEmpty() && log->firstBlock().userState() != kLogLineState;
    if (!firstLine) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    cursor.block().setUserState(kLogLineState);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!centred_) {
        centreOnScreen();
        centred_ = true;
    }
}

void TfrmMain::centreOnScreen() {
    const QScreen* target = screen();
    if (target == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

}  // namespace pairvane
