/*
 * Runs a fake terminal on its own thread whose answers come from a test script. run listens on
 * localhost, hands the port back through a promise and serves connections one at a time; serve
 * reassembles request frames, logs and stores each one, then hands the script a Turn whose reply,
 * send, hangUp and pause act on that socket. mutex_ guards stopping_, log_ and requests_, and
 * changed_ wakes both waitForLog and pause. Both loops poll and check stopping_, which the
 * destructor sets before joining.
 */
#include "terminal_sdk/tests/hostile_terminal.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace pairvane::testing {

namespace {
// Poll interval; it bounds how long the thread takes to notice stopping_ between waits.
constexpr int kPollMs = 20;
}

void HostileTerminal::Turn::reply(std::uint16_t status, const std::string& text) {
    protocol::Reply answer{status, text};
    // A version-2 HELLO answered OK carries the window, as every version-2 terminal's does.
    if (request.command == static_cast<std::uint16_t>(protocol::Command::Hello) && status == 0 &&
        !request.payload.empty() && request.payload[0] == protocol::kPipelinedVersion) {
        answer.window = 32;
    }
    send(protocol::encodeReply(request.command, request.sequence, answer));
}

bool HostileTerminal::Turn::send(const protocol::Bytes& bytes) {
    socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Waits up to a second per round while bytes remain; the loop ends when all are written or a
    // wait fails.
    while (socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(1000)) {
    }
    // True only when nothing is left pending and the socket is still connected.
    return socket_.bytesToWrite() == 0 && socket_.state() == QAbstractSocket::ConnectedState;
}

void HostileTerminal::Turn::hangUp() {
    // abort drops the connection at once; hungUp_ tells serve to stop this connection once the
    // script returns.
    socket_.abort();
    hungUp_ = true;
}

bool HostileTerminal::Turn::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(terminal_.mutex_);
    // The predicate wait returns true when stopping_ becomes true, so negating it makes true mean
    // the full time passed; during teardown pause returns false promptly because the destructor
    // notifies changed_.
    return !terminal_.changed_.wait_for(lock, time, [this] { return terminal_.stopping_; });
}

void HostileTerminal::answerEverything(Turn& turn) {
    turn.reply(0, protocol::okReplyHasText(turn.request.command) ? "1" : "");
}

HostileTerminal::HostileTerminal(Script script) : script_(std::move(script)) {
    std::promise<std::uint16_t> port;
    auto listening = port.get_future();
    thread_ = std::thread([this, p = std::move(port)]() mutable { run(std::move(p)); });
    // Blocks until the thread has listened, so port() is set before the constructor returns.
    port_ = listening.get();
}

HostileTerminal::~HostileTerminal() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so pause's predicate sees it once woken.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::vector<std::string> HostileTerminal::log() const {
    // Copies under the lock, giving the caller a snapshot the server thread cannot change.
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<protocol::Frame> HostileTerminal::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HostileTerminal::waitForLog(const std::string& entry, std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, time, [&] { return std::find(log_.begin(), log_.end(), entry) != log_.end(); });
}

void HostileTerminal::record(std::string entry, const protocol::Frame* frame) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
        if (frame) {
            requests_.push_back(*frame);
        }
    }
    // Notified after the lock is released; waitForLog waiters recheck the log when woken.
    changed_.notify_all();
}

void HostileTerminal::run(std::promise<std::uint16_t> port) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port.set_value(server.serverPort());
    int connections = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (server.waitForNewConnection(kPollMs)) {
            // Each connection is served to its end before the next is accepted, so log prefixes
            // count up from 1.
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            serve(*socket, ++connections);
        }
    }
}

void HostileTerminal::serve(QTcpSocket& socket, int connection) {
    protocol::FrameReader reader(protocol::FrameKind::Request);
    QByteArray unread;
    const auto prefix = std::to_string(connection) + ":";
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        // Bytes are read whether or not the wait timed out.
        const bool ready = socket.waitForReadyRead(kPollMs);
        unread.append(socket.readAll());
        // The reader holds one frame at a time, so feeding repeats after each take until unread is
        // empty or no whole frame is left.
        while (!unread.isEmpty()) {
            const auto used = reader.feed(std::span(
                reinterpret_cast<const std::uint8_t*>(unread.constData()), unread.size()));
            unread.remove(0, static_cast<qsizetype>(used));
            // After a fault the connection is given up; the socket is then destroyed by run's
            // unique_ptr.
            if (reader.fault() != protocol::FrameFault::None) {
                record(prefix + "framing fault", nullptr);
                return;
            }
            const auto frame = reader.take();
            if (!frame) {
                break;
            }
            // A command with no name is logged as "?".
            const auto name = protocol::commandName(frame->command);
            record(prefix + std::string(name.empty() ? "?" : name) + ":" +
                       std::to_string(frame->sequence),
                   &*frame);
            Turn turn(*frame, socket, *this);
            script_(turn);
            if (turn.hungUp_) {
                return;
            }
        }
        // "closed" is logged only when no data came this poll and the socket is gone, so bytes
        // arriving with the close are still handled first.
        if (!ready && socket.state() != QAbstractSocket::ConnectedState) {
            record(prefix + "closed", nullptr);
            return;
        }
    }
}

}  // namespace pairvane::testing
