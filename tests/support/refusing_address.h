#pragma once

// A loopback address where nothing answers and every connection is refused at once: a socket
// bound to address:port that never listens. While it is held, no one else can listen there, so
// a test of "refused" cannot reach a terminal that someone happens to run on that address.

#include <QHostAddress>
#include <QTcpSocket>

namespace pairvane::testing {

class RefusingAddress {
public:
    // Binds address:port without listening. False if something else holds it.
    [[nodiscard]] bool reserve(const QHostAddress& address, quint16 port);
    QString errorText() const { return socket_.errorString(); }

private:
    QTcpSocket socket_;
};

}  // namespace pairvane::testing
