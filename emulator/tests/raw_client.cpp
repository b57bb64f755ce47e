/*
 * Drives a single TCP connection to a terminal with blocking Qt socket calls, each given a
 * timeout. Writes are pushed out until the socket's buffer is empty. send encodes a request with
 * the next sequence number, starting at 1, and call is send followed by readReply. readReply
 * collects incoming bytes in pending_ and feeds them to a frame reader until it has one reply
 * frame. Bytes left over after that frame stay in pending_ for the next readReply or
 * closedWithoutData call, which makes pending_ the state the two share.
 */
#include "emulator/tests/raw_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>

#include <algorithm>
#include <span>

namespace pairvane::emulator::testing {
namespace {

// Clamps a negative remaining time to zero so the socket waits never get a negative timeout.
int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

bool RawClient::connectTo(const QString& address, int port, int timeoutMs) {
    socket_.connectToHost(QHostAddress(address), static_cast<quint16>(port));
    // Returns whether the connection was made within timeoutMs; the result of connectToHost itself
    // is not checked.
    return socket_.waitForConnected(timeoutMs);
}

void RawClient::sendBytes(const QByteArray& bytes) {
    socket_.write(bytes);
    // Keeps waiting, up to 3 s each time, until Qt has handed every buffered byte to the system.
    // It stops silently when a wait fails, so a write that cannot finish is not reported.
    while (socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(3000)) {
    }
}

void RawClient::sendBytes(const protocol::Bytes& bytes) {
    sendBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size())));
}

void RawClient::send(const protocol::Request& request) {
    // The pre-increment makes the first request use sequence 1. When encoding fails nothing is
    // sent, but that sequence number is still used up.
    const auto bytes = protocol::encodeRequest(request, ++sequence_);
    if (bytes) {
        sendBytes(*bytes);
    }
}

std::optional<Answer> RawClient::readReply(int timeoutMs) {
    // A new reader on each call, so only the bytes still in pending_ carry over from one call to
    // the next.
    protocol::FrameReader reader(protocol::FrameKind::Reply);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!pending_.isEmpty()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(pending_.constData());
            const std::size_t used =
                reader.feed(std::span(data, static_cast<std::size_t>(pending_.size())));
            // Drops the bytes the reader took so the next pass feeds only new data.
            pending_.remove(0, static_cast<qsizetype>(used));
            // A framing fault ends the read with nothing, and no further bytes are read.
            if (reader.fault() != protocol::FrameFault::None) {
                return std::nullopt;
            }
            if (auto frame = reader.take()) {
                const auto reply =
                    protocol::decodeReply(frame->command, frame->status, frame->payload);
                // A frame whose payload does not decode as a reply also yields nothing.
                if (!reply) {
                    return std::nullopt;
                }
                return Answer{static_cast<protocol::Status>(reply->status), reply->text,
                              frame->sequence};
            }
        }
        // Waits only when the socket holds no unread bytes. A deadline that has passed, or a wait
        // that fails, ends the read unless bytes arrived in the meantime, for example data sent
        // just before a close.
        if (socket_.bytesAvailable() == 0 &&
            (deadline.hasExpired() || !socket_.waitForReadyRead(remainingMs(deadline)))) {
            if (socket_.bytesAvailable() == 0) {
                return std::nullopt;
            }
        }
        pending_ += socket_.readAll();
    }
}

std::optional<Answer> RawClient::call(const protocol::Request& request, int timeoutMs) {
    send(request);
    return readReply(timeoutMs);
}

// A byte already in pending_ or unread on the socket means false at once. Otherwise the result is
// true only when the socket reaches the unconnected state before the deadline.
bool RawClient::closedWithoutData(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (pending_.isEmpty() && socket_.bytesAvailable() == 0) {
        if (socket_.state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // The wait returns on data, on disconnect or on timeout, and the loop then checks the
        // state again.
        socket_.waitForReadyRead(remainingMs(deadline));
    }
    return false;
}

}  // namespace pairvane::emulator::testing
