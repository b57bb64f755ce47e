// The delay line relays every byte, in order, both ways; nothing reaches the terminal before its
// round trip is up (the first bytes of a connection not before the handshake's as well); a side
// that closes closes the other once its bytes are through.

#include "tests/support/delay_line.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace pairvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;
const QHostAddress kLoopback(QHostAddress::LocalHost);

// A terminal behind a delay line, and a program connected to the line's end.
class DelayLineTest : public ::testing::Test {
protected:
    void open(std::chrono::milliseconds roundTrip) {
        ASSERT_TRUE(terminal_.listen(kLoopback, 0)) << terminal_.errorString().toStdString();
        line_ = std::make_unique<DelayLine>(roundTrip);
        ASSERT_EQ(line_->listen({{kLoopback, 0, kLoopback, terminal_.serverPort()}}), QString());
        sinceConnect_.start();
        program_.connectToHost(kLoopback, line_->listenPort(0));
        ASSERT_TRUE(program_.waitForConnected(kWaitMs)) << program_.errorString().toStdString();
        ASSERT_TRUE(terminal_.waitForNewConnection(kWaitMs));
        atTerminal_.reset(terminal_.nextPendingConnection());
        ASSERT_NE(atTerminal_, nullptr);
    }

    // Reads from `socket` until `size` bytes have come or the wait is over. Both ends are pushed
    // on meanwhile: this thread has no event loop to send what they hold.
    QByteArray readExactly(QTcpSocket& socket, qsizetype size) {
        QByteArray bytes;
        QElapsedTimer waited;
        waited.start();
        while (bytes.size() < size && waited.elapsed() < kWaitMs) {
            program_.flush();
            if (atTerminal_) {
                atTerminal_->flush();
            }
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(20)) {
                bytes += socket.read(size - bytes.size());
            }
        }
        return bytes;
    }

    QTcpServer terminal_;
    std::unique_ptr<DelayLine> line_;
    QTcpSocket program_;
    std::unique_ptr<QTcpSocket> atTerminal_;
    QElapsedTimer sinceConnect_;
};

TEST_F(DelayLineTest, FirstBytesArriveAfterTheHandshakeAndTheirOwnRoundTrip) {
    open(40ms);
    program_.write("HELLO");
    ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
    EXPECT_EQ(readExactly(*atTerminal_, 5), QByteArray("HELLO"));
    EXPECT_GE(sinceConnect_.elapsed(), 80);

    // Replies come back at once; later requests take one round trip.
    atTerminal_->write("OK");
    ASSERT_TRUE(atTerminal_->waitForBytesWritten(kWaitMs));
    EXPECT_EQ(readExactly(program_, 2), QByteArray("OK"));
    QElapsedTimer sinceSent;
    sinceSent.start();
    program_.write("READ");
    ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
    EXPECT_EQ(readExactly(*atTerminal_, 4), QByteArray("READ"));
    EXPECT_GE(sinceSent.elapsed(), 40);
}

TEST_F(DelayLineTest, ManyWritesArriveWholeAndInOrderBothWays) {
    open(1ms);
    QByteArray sent;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray chunk = QByteArray::number(i) + ';';
        program_.write(chunk);
        program_.flush();
        sent += chunk;
    }
    // Compared whole, not printed: a failure shows where they part.
    const QByteArray arrived = readExactly(*atTerminal_, sent.size());
    EXPECT_EQ(arrived.size(), sent.size());
    EXPECT_TRUE(arrived == sent)
        << "they part at byte "
        << std::mismatch(arrived.begin(), arrived.end(), sent.begin(), sent.end()).first -
               arrived.begin();

    QByteArray reply;
    for (int i = 0; reply.size() < (1 << 18); ++i) {
        reply += QByteArray::number(i) + ',';
    }
    atTerminal_->write(reply);
    const QByteArray back = readExactly(program_, reply.size());
    EXPECT_EQ(back.size(), reply.size());
    EXPECT_TRUE(back == reply)
        << "they part at byte "
        << std::mismatch(back.begin(), back.end(), reply.begin(), reply.end()).first - back.begin();
}

TEST_F(DelayLineTest, AProgramThatClosesClosesTheTerminalAfterItsLastBytes) {
    open(20ms);
    program_.write("BYE");
    ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
    program_.disconnectFromHost();
    EXPECT_EQ(readExactly(*atTerminal_, 3), QByteArray("BYE"));
    if (atTerminal_->state() == QAbstractSocket::ConnectedState) {
        EXPECT_TRUE(atTerminal_->waitForDisconnected(kWaitMs));
    }
}

TEST_F(DelayLineTest, ATerminalThatClosesClosesTheProgramAfterItsLastBytes) {
    open(20ms);
    atTerminal_->write("RESTARTING");
    ASSERT_TRUE(atTerminal_->waitForBytesWritten(kWaitMs));
    atTerminal_->disconnectFromHost();
    EXPECT_EQ(readExactly(program_, 10), QByteArray("RESTARTING"));
    if (program_.state() == QAbstractSocket::ConnectedState) {
        EXPECT_TRUE(program_.waitForDisconnected(kWaitMs));
    }
}

// Waits until the line has seen every connection close, or the wait is over.
DelayTally settledTally(const DelayLine& line) {
    QElapsedTimer waited;
    waited.start();
    while (line.tally().open > 0 && waited.elapsed() < kWaitMs) {
        QThread::msleep(5);
    }
    return line.tally();
}

// Three flights: two requests pipelined, one alone, and a BYE that is either awaited or sent
// with the close; with the handshake that is 4 round trips, or 3 when BYE is not awaited.
TEST_F(DelayLineTest, CountsTheRoundTripsTheProgramWaitedFor) {
    for (const bool byeAwaited : {true, false}) {
        SCOPED_TRACE(byeAwaited ? "BYE awaited" : "BYE not awaited");
        terminal_.close();
        atTerminal_.reset();
        program_.abort();
        open(10ms);
        program_.write("HELLO");
        program_.write("READ");  // pipelined behind HELLO: the same flight
        ASSERT_EQ(readExactly(*atTerminal_, 9), QByteArray("HELLOREAD"));
        atTerminal_->write("OK");
        ASSERT_EQ(readExactly(program_, 2), QByteArray("OK"));
        atTerminal_->write("OK");  // the rest of the flight's replies
        ASSERT_EQ(readExactly(program_, 2), QByteArray("OK"));
        program_.write("WRITE");
        ASSERT_EQ(readExactly(*atTerminal_, 5), QByteArray("WRITE"));
        atTerminal_->write("OK");
        ASSERT_EQ(readExactly(program_, 2), QByteArray("OK"));
        program_.write("BYE");
        if (!byeAwaited) {
            ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
            program_.disconnectFromHost();
        }
        ASSERT_EQ(readExactly(*atTerminal_, 3), QByteArray("BYE"));
        atTerminal_->write("OK");
        // A program that did not wait may be gone, its end closed, before the answer is written.
        const bool answered = atTerminal_->waitForBytesWritten(kWaitMs);
        if (byeAwaited) {
            ASSERT_TRUE(answered);
            ASSERT_EQ(readExactly(program_, 2), QByteArray("OK"));
            program_.disconnectFromHost();
        }
        atTerminal_->disconnectFromHost();
        const DelayTally tally = settledTally(*line_);
        EXPECT_EQ(tally.connections, 1);
        EXPECT_EQ(tally.open, 0);
        EXPECT_EQ(tally.mostOpenAtOnce, 1);
        EXPECT_EQ(tally.roundTrips, byeAwaited ? 4 : 3);
        EXPECT_EQ(tally.fewestRoundTrips, tally.roundTrips);
        EXPECT_EQ(tally.mostRoundTrips, tally.roundTrips);
    }
}

TEST(DelayLine, ATerminalThatRefusesClosesTheProgramsConnection) {
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(kLoopback, 0));
        closedPort = gone.serverPort();
    }
    DelayLine line(10ms);
    ASSERT_EQ(line.listen({{kLoopback, 0, kLoopback, closedPort}}), QString());
    QTcpSocket program;
    program.connectToHost(kLoopback, line.listenPort(0));
    ASSERT_TRUE(program.waitForConnected(kWaitMs));
    if (program.state() == QAbstractSocket::ConnectedState) {
        EXPECT_TRUE(program.waitForDisconnected(kWaitMs));
    }
    EXPECT_EQ(program.state(), QAbstractSocket::UnconnectedState);
}

TEST(DelayLine, AnEndThatCannotBeTakenIsNamed) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(kLoopback, 0));
    DelayLine line(10ms);
    const QString error = line.listen({{kLoopback, taken.serverPort(), kLoopback, 1}});
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())))
        << error.toStdString();
}

}  // namespace
}  // namespace pairvane::testing
