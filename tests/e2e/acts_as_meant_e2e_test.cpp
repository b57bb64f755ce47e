// The real window on the real link against the emulator, pressed as a hurried installer presses:
// a burst of clicks acts once, the role shown is the role written, and closing the window while
// a slow terminal is being written lets go of it at once.

#include "app/ip_address_edit.h"
#include "app/ip_octet_field.h"
#include "app/key_repeat_filter.h"
#include "app/main_window.h"
#include "app/tests/click_and_wait.h"
#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/protocol/protocol.h"
#include "tests/e2e/window_on_emulator.h"
#include "tests/support/reserved_addresses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>

namespace pairvane::testing {
namespace {

class ActsAsMeantE2e : public WindowOnEmulator {
protected:
    QRadioButton* radio(const char* name) const {
        return window_->findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    // Lets the GUI thread run for `ms` milliseconds of real time.
    void pump(int ms) const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Once every press has had its chance: connected and reported, nothing asked of the terminal
    // that changes it, its options as `before`, no box.
    void expectConnectedOnly(const QJsonObject& before) {
        ASSERT_TRUE(waitForAction());
        pump(100);
        ASSERT_TRUE(waitForAction());
        EXPECT_EQ(caption(), QStringLiteral("Update"));
        EXPECT_EQ(logLines().size(), 16);
        EXPECT_EQ(changesAsked(), QStringList{}) << emulator_.log().toStdString();
        EXPECT_EQ(storedOptions(), before);
        EXPECT_TRUE(boxes_->shown.empty());
    }
};

// Return held down for two seconds in the address entry, as the keyboard sends it: one press, then
// a repeated release and press every 33 ms, then the release.
TEST_F(ActsAsMeantE2e, ReturnHeldForTwoSecondsInTheAddressEntryConnectsOnly) {
    installKeyRepeatFilter();
    const QString address = reservedAddress(6, 4);
    ASSERT_TRUE(startEmulator(address));
    const QJsonObject before = storedOptions();
    enterAddress(address);
    window_->show();
    auto* entry = window_->findChild<TIpAddressEdit*>(QStringLiteral("edtIP"));
    QWidget* field = entry->field(3);
    const auto send = [field](QEvent::Type type, bool repeated) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeated);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : field,
                                &event);
    };
    field->setFocus();

    now_ += doubleClickInterval();
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 60; ++i) {
        pump(33);
        now_ += 33;
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    expectConnectedOnly(before);
}

TEST_F(ActsAsMeantE2e, ClicksEveryHundredAndFiftyMillisecondsForTwoSecondsActOnce) {
    const QString address = reservedAddress(6, 1);
    ASSERT_TRUE(startEmulator(address, {QStringLiteral("--delay-ms"), QStringLiteral("20")}));
    const QJsonObject before = storedOptions();
    enterAddress(address);

    // The window's clock moves with the burst: 14 clicks, 150 ms apart, the first one deliberate.
    now_ += doubleClickInterval();
    for (int i = 0; i < 14; ++i) {
        QTest::mouseClick(button(), Qt::LeftButton);
        pump(150);
        now_ += 150;
    }
    expectConnectedOnly(before);
}

TEST_F(ActsAsMeantE2e, TheRoleClickedDuringASlowWriteChangesNeitherWhatIsShownNorWhatIsWritten) {
    const QString address = reservedAddress(6, 2);
    // Every reply 60 ms late: the update's twelve take over 700 ms.
    ASSERT_TRUE(startEmulator(address, {QStringLiteral("--delay-ms"), QStringLiteral("60")}));
    enterAddress(address);
    click();
    ASSERT_EQ(caption(), QStringLiteral("Update"));
    chooseSlave();

    now_ += doubleClickInterval();
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(window_->actionRunning());
    pump(300);
    QTest::mouseClick(radio("rbtnMaster"), Qt::LeftButton);
    EXPECT_TRUE(radio("rbtnSalve")->isChecked()) << "the role changed while it was being written";
    ASSERT_TRUE(waitForAction());

    EXPECT_EQ(caption(), QStringLiteral("Restart"));
    EXPECT_TRUE(radio("rbtnSalve")->isChecked());
    EXPECT_FALSE(radio("rbtnMaster")->isChecked());
    EXPECT_EQ(storedOptions().value(u"~ACWiegand").toString(), QStringLiteral("0"));
    // Once the action is done the role can be chosen again.
    QTest::mouseClick(radio("rbtnMaster"), Qt::LeftButton);
    EXPECT_TRUE(radio("rbtnMaster")->isChecked());
}

TEST_F(ActsAsMeantE2e, ClosingDuringASlowUpdateLetsGoAtOnceAndANewWindowLinksAtOnce) {
    const QString address = reservedAddress(6, 3);
    // Each of the update's twelve replies 300 ms late: 3.6 s in all.
    ASSERT_TRUE(startEmulator(address, {QStringLiteral("--delay-ms"), QStringLiteral("300")}));
    enterAddress(address);
    click();
    ASSERT_EQ(caption(), QStringLiteral("Update"));
    now_ += doubleClickInterval();
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(window_->actionRunning());
    pump(500);
    ASSERT_TRUE(window_->actionRunning());

    QElapsedTimer closing;
    closing.start();
    window_->close();
    window_.reset();
    EXPECT_LT(closing.elapsed(), 1000) << "closing waited on the terminal";

    // Another program links at once: the terminal is not held by the closed window.
    TNetTermSdk next;
    QElapsedTimer linking;
    linking.start();
    ASSERT_TRUE(isTrue(next.OpenNetworkLink(address, protocol::kTerminalPort)))
        << next.lastFailure().toStdString();
    EXPECT_LT(linking.elapsed(), 1000);
    next.CloseLink();
}

}  // namespace
}  // namespace pairvane::testing
