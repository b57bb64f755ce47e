// The delay line relays every byte, in order, both ways; nothing reaches the terminal before its
// round trip is up (the first bytes of a connection not before the handshake's as well); a side
// that closes closes the other once its bytes are through.

#include "tests/support/delay_line.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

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

// Counted as the program sees them: the handshake, then each answer it had before acting again.
TEST_F(DelayLineTest, CountsARoundTripForEachAnswerTheProgramActedUpon) {
    for (const bool waitsForTheLastAnswer : {false, true}) {
        SCOPED_TRACE(waitsForTheLastAnswer ? "waits for the last answer" : "closes at once");
        program_.abort();
        terminal_.close();
        atTerminal_.reset();
        open(20ms);
        const std::size_t connection = line_->roundTrips().size() - 1;
        program_.write("HELLO;READ");  // one flight: what the line lets through in one turn
        ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
        EXPECT_EQ(readExactly(*atTerminal_, 10), QByteArray("HELLO;READ"));
        atTerminal_->write("OK;OK");
        EXPECT_EQ(readExactly(program_, 5), QByteArray("OK;OK"));
        program_.write("BYE");
        ASSERT_TRUE(program_.waitForBytesWritten(kWaitMs));
        EXPECT_EQ(readExactly(*atTerminal_, 3), QByteArray("BYE"));
        if (waitsForTheLastAnswer) {
            atTerminal_->write("OK");
            EXPECT_EQ(readExactly(program_, 2), QByteArray("OK"));
        }
        program_.disconnectFromHost();
        if (atTerminal_->state() == QAbstractSocket::ConnectedState) {
            EXPECT_TRUE(atTerminal_->waitForDisconnected(kWaitMs));
        }
        EXPECT_EQ(line_->roundTrips().at(connection), waitsForTheLastAnswer ? 3 : 2);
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
