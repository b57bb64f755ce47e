#pragma once

// A bare-bones peer for the emulator's program tests: sends any bytes, reads reply frames, and
// tells whether the terminal closed the connection. Blocking, with every wait bounded.

#include "terminal_sdk/protocol/frame.h"
#include "terminal_sdk/protocol/messages.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <optional>

namespace pairvane::emulator::testing {

struct Answer {
    protocol::Status status = protocol::Status::Ok;
    std::string text;
    std::uint32_t sequence = 0;
};

class RawClient {
public:
    bool connectTo(const QString& address, int port, int timeoutMs = 3000);
    void sendBytes(const protocol::Bytes& bytes);
    void sendBytes(const QByteArray& bytes);
    // Sends the request with the next sequence number.
    void send(const protocol::Request& request);
    // The next reply frame, or nothing when the connection ends or the time is up first.
    std::optional<Answer> readReply(int timeoutMs = 3000);
    // Sends and reads the reply.
    std::optional<Answer> call(const protocol::Request& request, int timeoutMs = 3000);
    // True when the terminal ends the connection within the time without sending a byte.
    bool closedWithoutData(int timeoutMs = 3000);
    bool isOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void abort() { socket_.abort(); }
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray pending_;
    std::uint32_t sequence_ = 0;
};

}  // namespace pairvane::emulator::testing
