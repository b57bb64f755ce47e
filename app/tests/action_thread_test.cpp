// The window while an action runs: the link works on its own thread, the window stays alive, and
// only the clicks an installer meant are acted on.

#include "app/tests/window_fixture.h"

#include <QApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

namespace pairvane::testing {

using namespace Qt::StringLiterals;

namespace {

// A scripted terminal whose link takes as long as the test wants: OpenNetworkLink waits until the
// test lets it go.
class THeldTermSdk : public TScriptedTermSdk {
public:
    ComBool OpenNetworkLink(const QString& address, int port) override {
        entered.release();
        // Bounded, so a test that forgets to let go fails instead of hanging.
        letGo.tryAcquire(1, 10000);
        return TScriptedTermSdk::OpenNetworkLink(address, port);
    }
    QSemaphore entered;
    QSemaphore letGo;
};

// Lets the GUI thread run until `done` holds or five seconds have passed.
template <typename Done>
bool processEventsUntil(Done done) {
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

class HeldLinkWindowTest : public WindowTest {
protected:
    HeldLinkWindowTest() {
        auto sdk = std::make_unique<THeldTermSdk>();
        held_ = sdk.get();
        resetWindow(std::move(sdk));
        window_->show();
        EXPECT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    }
    // Clicks "Connect" and returns once the link's thread is inside OpenNetworkLink.
    void startConnect() {
        wait(doubleClickInterval());
        QTest::mouseClick(btnUpdate(), Qt::LeftButton);
        ASSERT_TRUE(window_->actionRunning());
        // The action asks the GUI thread for the phase and the address first.
        ASSERT_TRUE(processEventsUntil([this] { return held_->entered.available() > 0; }))
            << "the connect never started";
    }
    void letTheConnectEnd() {
        held_->letGo.release();
        ASSERT_TRUE(processEventsUntil([this] { return !window_->actionRunning(); }));
    }
    THeldTermSdk* held_ = nullptr;
};

}  // namespace

TEST_F(HeldLinkWindowTest, TheWindowStaysAliveAndBusyWhileTheLinkWaits) {
    startConnect();
    // A timer of the GUI thread keeps firing while the terminal has not answered.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    EXPECT_TRUE(processEventsUntil([&ticks] { return ticks >= 5; }));
    EXPECT_EQ(cursor_->changes, QStringList({u"hourglass"_s})) << "no busy cursor while connecting";

    letTheConnectEnd();
    EXPECT_EQ(cursor_->changes, QStringList({u"hourglass"_s, u"restore"_s}));
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
}

TEST_F(HeldLinkWindowTest, ClicksAndKeysDuringAnActionAreNeverRunAfterwards) {
    startConnect();
    // Long enough for any of these to count, had no action been running.
    wait(10 * doubleClickInterval());
    rbtnSalve()->click();
    QTest::mouseClick(btnUpdate(), Qt::LeftButton);
    doubleClick(*btnUpdate());
    btnUpdate()->setFocus();
    QTest::keyClick(btnUpdate(), Qt::Key_Space);
    btnUpdate()->click();

    letTheConnectEnd();
    wait(10 * doubleClickInterval());
    QCoreApplication::processEvents();

    EXPECT_EQ(sdk_->calls().count(QStringLiteral("OpenNetworkLink(127.0.0.1, 4370)")), 1);
    for (const QString& call : sdk_->calls()) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("WriteOption"))) << call.toStdString();
        EXPECT_FALSE(call.startsWith(QStringLiteral("SetTerminalEnabled"))) << call.toStdString();
    }
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
}

// How long the new caption has shown when the click lands: only a click after the double-click
// interval counts.
struct ClickTiming {
    const char* name;
    int msAfterInterval;  // before it when negative; none at all is a click at once
    bool atOnce;
    bool counts;
    friend void PrintTo(const ClickTiming& c, std::ostream* out) { *out << c.name; }
};

class DeliberateClick : public WindowTest, public ::testing::WithParamInterface<ClickTiming> {};

TEST_P(DeliberateClick, CountsOnlyOnceTheCaptionHasShownForTheDoubleClickInterval) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    click();
    ASSERT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
    sdk_->clearCalls();

    if (!GetParam().atOnce) {
        wait(doubleClickInterval() + GetParam().msAfterInterval);
    }
    ASSERT_TRUE(clickAndWait(*window_, *btnUpdate()));

    EXPECT_EQ(!sdk_->calls().isEmpty(), GetParam().counts)
        << sdk_->calls().join(u' ').toStdString();
    EXPECT_EQ(btnUpdate()->text(),
              GetParam().counts ? QStringLiteral("Restart") : QStringLiteral("Update"));
}

INSTANTIATE_TEST_SUITE_P(Timing, DeliberateClick,
                         ::testing::Values(ClickTiming{"AtOnce", 0, true, false},
                                           ClickTiming{"JustBefore", -1, false, false},
                                           ClickTiming{"JustAt", 0, false, true},
                                           ClickTiming{"Later", 1000, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ADoubleClickOnConnectConnectsOnceAndStopsAtUpdate) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    wait(doubleClickInterval());
    // The second click lands at once, on whichever caption the button then shows.
    doubleClick(*btnUpdate());
    ASSERT_TRUE(processEventsUntil([this] { return !window_->actionRunning(); }));

    EXPECT_EQ(sdk_->calls().count(QStringLiteral("OpenNetworkLink(127.0.0.1, 4370)")), 1);
    EXPECT_FALSE(sdk_->calls().join(u' ').contains(QStringLiteral("WriteOption")));
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
}

TEST_F(WindowTest, TheUpdatesBoxIsShownByTheGuiThreadWhileTheTerminalIsStillDisabled) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    click();
    bool onGuiThread = false;
    QString lastCallWhileOpen;
    boxes_->onShow = [&] {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        lastCallWhileOpen = sdk_->calls().last();
    };

    click();

    ASSERT_EQ(boxes_->shown.size(), 1u);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(lastCallWhileOpen, QStringLiteral("WriteOption(1, WiegandID, 0)"));
    EXPECT_EQ(sdk_->calls().last(), QStringLiteral("SetTerminalEnabled(1, -1)"));
}

TEST_F(WindowTest, TheLinksReasonGoesIntoTheConnectBoxsInformativeText) {
    sdk_->setAnswer(QStringLiteral("OpenNetworkLink"),
                    {kComFalse, {}, QStringLiteral("Busy\nwith\u202Eanother")});
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));

    click();

    EXPECT_EQ(boxes_->shown, (std::vector<ShownBox>{{MessageIcon::Error, u"Error"_s,
                                                     u"Unable to connect to 127.0.0.1"_s,
                                                     u"Busy\\x0Awith\\u{202E}another"_s}}));
}

}  // namespace pairvane::testing
