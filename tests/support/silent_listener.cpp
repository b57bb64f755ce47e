#include "tests/support/silent_listener.h"

#include <QDeadlineTimer>

namespace pairvane::testing {

bool SilentListener::listen(const QHostAddress& address, quint16 port) {
    server_.setListenBacklogSize(0);
    if (!server_.listen(address, port)) {
        return false;
    }
    server_.pauseAccepting();
    // Once the kernel's queue is full, a new connection attempt neither completes nor is
    // refused: the probe that fails to connect within a short time marks the queue as full.
    for (int i = 0; i < 16; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(address, port);
        const bool connected = socket->waitForConnected(300);
        queued_.push_back(std::move(socket));
        if (!connected) {
            return true;
        }
    }
    return false;
}

}  // namespace pairvane::testing
