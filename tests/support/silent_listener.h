#pragma once

// A loopback address where a terminal seems to be but never answers: a listener that never
// accepts, whose accept queue is filled so that further connection attempts go unanswered
// instead of being refused.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace pairvane::testing {

class SilentListener {
public:
    // Listens on address:port and fills the accept queue. False if the address is taken.
    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port);

private:
    QTcpServer server_;
    std::vector<std::unique_ptr<QTcpSocket>> queued_;
};

}  // namespace pairvane::testing
