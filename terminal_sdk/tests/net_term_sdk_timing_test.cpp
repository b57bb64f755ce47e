// The link's time limits, measured against terminals that answer late or never: 3 seconds for
// connect plus HELLO, 5 seconds per reply, no wait for BYE's reply. The upper bounds leave a second
// of slack for a loaded machine; a late answer that was wrongly accepted fails on the result
// instead.

#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/tests/hostile_terminal.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace pairvane {
namespace {

using namespace std::chrono_literals;
using testing::HostileTerminal;
using Turn = HostileTerminal::Turn;

const QString kLoopback = QStringLiteral("127.0.0.1");

// Replies to one command after a delay; everything else at once.
HostileTerminal::Script lateOn(protocol::Command command, std::chrono::milliseconds delay) {
    return [command, delay](Turn& turn) {
        if (turn.request.command == static_cast<std::uint16_t>(command) && !turn.pause(delay)) {
            return;
        }
        HostileTerminal::answerEverything(turn);
    };
}

// Never replies to one command.
HostileTerminal::Script silentOn(protocol::Command command) {
    return [command](Turn& turn) {
        if (turn.request.command == static_cast<std::uint16_t>(command)) {
            turn.pause(1h);
            return;
        }
        HostileTerminal::answerEverything(turn);
    };
}

TEST(LinkTimeLimits, ReplyWithinFiveSecondsIsAccepted) {
    HostileTerminal terminal(lateOn(protocol::Command::ReadOption, 4500ms));
    TNetTermSdk sdk;
    ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
    QString value;
    EXPECT_EQ(sdk.ReadOption(1, QStringLiteral("Door"), value), kComTrue)
        << sdk.lastFailure().toStdString();
    EXPECT_EQ(value, QStringLiteral("1"));
    EXPECT_TRUE(sdk.isLinkOpen());
}

TEST(LinkTimeLimits, ReplyLaterThanFiveSecondsIsRaisedAtFiveSeconds) {
    HostileTerminal terminal(lateOn(protocol::Command::ReadOption, 5500ms));
    TNetTermSdk sdk;
    ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
    QString value;
    QElapsedTimer clock;
    clock.start();
    try {
        sdk.ReadOption(1, QStringLiteral("Door"), value);
        FAIL() << "no error raised";
    } catch (const TTermSdkError& error) {
        EXPECT_STREQ(error.what(),
                     "Terminal 127.0.0.1: no reply to READ_OPTION within 5 seconds; the link is "
                     "closed.");
    }
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_FALSE(sdk.isLinkOpen());
}

TEST(LinkTimeLimits, HelloWithinThreeSecondsOpensTheLink) {
    HostileTerminal terminal(lateOn(protocol::Command::Hello, 2500ms));
    TNetTermSdk sdk;
    EXPECT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue)
        << sdk.lastFailure().toStdString();
    EXPECT_TRUE(sdk.isLinkOpen());
}

TEST(LinkTimeLimits, HelloLaterThanThreeSecondsIsAPlainFailureAtThreeSeconds) {
    HostileTerminal terminal(lateOn(protocol::Command::Hello, 3500ms));
    TNetTermSdk sdk;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComFalse);
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(sdk.isLinkOpen());
    EXPECT_EQ(sdk.lastFailure(),
              QStringLiteral("The terminal did not answer in time (no reply to HELLO within 3 "
                             "seconds)."));
}

// A terminal that never answers the connection attempt: a listener whose accept queue is full, so
// the kernel drops further handshakes.
TEST(LinkTimeLimits, ConnectionNeverAnsweredIsAPlainFailureAtThreeSeconds) {
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost, 0));
    full.pauseAccepting();
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    bool queueFull = false;
    for (int i = 0; i < 16 && !queueFull; ++i) {
        auto filler = std::make_unique<QTcpSocket>();
        filler->connectToHost(QHostAddress::LocalHost, full.serverPort());
        queueFull = !filler->waitForConnected(300);
        fillers.push_back(std::move(filler));
    }
    ASSERT_TRUE(queueFull) << "the accept queue never filled up";

    TNetTermSdk sdk;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(sdk.OpenNetworkLink(kLoopback, full.serverPort()), kComFalse);
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(sdk.lastFailure(), QStringLiteral("The terminal could not be reached (no answer to "
                                                "the connection attempt)."));
}

// Closing costs no round trip: the BYE goes out and the connection closes behind it, so a terminal
// that never answers it holds nobody up.
TEST(LinkTimeLimits, ClosingSendsByeAndDoesNotWaitForItsReply) {
    HostileTerminal terminal(silentOn(protocol::Command::Bye));
    TNetTermSdk sdk;
    ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(sdk.CloseLink());
    EXPECT_LT(clock.elapsed(), 900);
    EXPECT_FALSE(sdk.isLinkOpen());
    EXPECT_TRUE(terminal.waitForLog("1:BYE:2", std::chrono::milliseconds(2000)));
}

// The program calls no terminal operation on the way out: the connection just closes, without a
// BYE and without waiting for the BYE's one second.
TEST(LinkTimeLimits, DestroyingTheSdkSendsNothingAndClosesAtOnce) {
    HostileTerminal terminal(silentOn(protocol::Command::Bye));
    QElapsedTimer clock;
    {
        TNetTermSdk sdk;
        ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 900);
    ASSERT_TRUE(terminal.waitForLog("1:closed", std::chrono::milliseconds(2000)));
    EXPECT_EQ(terminal.log(), (std::vector<std::string>{"1:HELLO:1", "1:closed"}));
}

}  // namespace
}  // namespace pairvane
