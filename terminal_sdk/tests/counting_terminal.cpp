/*
 * Runs a one-connection fake terminal on its own thread that collects request frames until
 * `expected` have arrived or two seconds pass, then answers them all. The constructor blocks on a
 * promise until the thread has bound its server, so port() is final when construction returns, and
 * the destructor joins the thread.
 */
#include "terminal_sdk/tests/counting_terminal.h"

#include "terminal_sdk/protocol/frame.h"
#include "terminal_sdk/protocol/messages.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <future>
#include <memory>
#include <span>
#include <vector>

namespace pairvane::testing {

using namespace std::chrono_literals;

CountingTerminal::CountingTerminal(int expected, const QHostAddress& address, std::uint16_t port) {
    std::promise<std::uint16_t> listening;
    auto bound = listening.get_future();
    thread_ = std::thread([this, expected, address, port, p = std::move(listening)]() mutable {
        QTcpServer server;
        // On a failed listen the promise gets 0 and the thread ends, so the constructor unblocks
        // instead of waiting forever.
        if (!server.listen(address, port)) {
            p.set_value(0);
            return;
        }
        p.set_value(server.serverPort());
        // If no client connects within three seconds the thread ends without answering anything.
        if (!server.waitForNewConnection(3000)) {
            return;
        }
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        protocol::FrameReader reader(protocol::FrameKind::Request);
        std::vector<protocol::Frame> frames;
        QByteArray unread;
        const auto until = std::chrono::steady_clock::now() + 2s;
        // Stops at `expected` frames or the deadline: with expected 3 and a client that waits for
        // each reply, only one frame arrives, the loop runs to the deadline, and
        // seenBeforeAnswering is 1.
        while (int(frames.size()) < expected && std::chrono::steady_clock::now() < until) {
            socket->waitForReadyRead(20);
            unread.append(socket->readAll());
            // The reader may take only part of unread; the used bytes are dropped and feeding
            // repeats until no complete frame remains.
            for (;;) {
                const auto used =
                    reader.feed(std::span(reinterpret_cast<const std::uint8_t*>(unread.constData()),
                                          static_cast<std::size_t>(unread.size())));
                unread.remove(0, static_cast<qsizetype>(used));
                auto frame = reader.take();
                if (!frame) {
                    break;
                }
                frames.push_back(std::move(*frame));
            }
        }
        seenBeforeAnswering_ = int(frames.size());
        for (const protocol::Frame& frame : frames) {
            protocol::Reply reply{0, protocol::okReplyHasText(frame.command) ? "1" : ""};
            if (frame.command == static_cast<std::uint16_t>(protocol::Command::Hello)) {
                reply.window = 32;
            }
            const auto bytes = protocol::encodeReply(frame.command, frame.sequence, reply);
            socket->write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qint64>(bytes.size()));
        }
        // Flushes every reply before waiting for the client to hang up.
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
        }
        socket->waitForDisconnected(2000);
    });
    port_ = bound.get();
}

CountingTerminal::~CountingTerminal() {
    thread_.join();
}

}  // namespace pairvane::testing
