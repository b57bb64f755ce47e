#pragma once

// One TCP connection to the terminal: turns its bytes into request frames, hands each to the
// terminal in turn, and sends the replies in order. It holds at most one frame of a peer's bytes
// and a few frames of unsent replies at a time: while its replies wait for the peer to read them,
// it reads no more requests. It closes the connection on a framing fault, an incomplete frame, no
// HELLO within the frame time-out of connecting, a peer that reads nothing of its replies for the
// frame time-out, or idleness; only requests on a link renew the idle time.

#include "emulator/event_log.h"
#include "emulator/request_handler.h"
#include "terminal_sdk/protocol/frame.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace pairvane::emulator {

class TerminalConnection : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int idleTimeoutMs = 600000;
        int frameTimeoutMs = 10000;
        int replyDelayMs = 0;
    };
    using Handler = std::function<HandledRequest(ConnectionId, const protocol::Frame&)>;

    // At most this many bytes of replies wait for the peer before reading stops.
    static constexpr qint64 kMaxUnsentBytes =
        4 * static_cast<qint64>(protocol::kHeaderSize + protocol::kMaxPayload);

    // Takes ownership of `socket`. `logTag`, when not empty, comes before the peer in the log;
    // `log` is the terminal's, and must outlive this connection.
    TerminalConnection(ConnectionId id, QTcpSocket* socket, const QString& logTag, Limits limits,
                       Handler handler, LogRateLimit& log, QObject* parent = nullptr);

    // Starts serving; call once the signals below are connected.
    void start();

    ConnectionId id() const { return id_; }
    QString peer() const { return peer_; }

    // Ends the connection at once; `why` goes to the log.
    void closeNow(const QString& why);
    // Ends it for a restart; a connection already closing keeps its last reply going out.
    void closeForRestart();
    // After BYE or a refusal: its last reply is going out and the connection ends by itself.
    bool isClosing() const { return phase_ == Phase::Closing; }

signals:
    // Emitted once, when the connection has ended for whatever reason.
    void finished(pairvane::emulator::ConnectionId id);
    // Emitted after the OK reply to a RESTART has been handed to the socket.
    void restartRequested();

private:
    enum class Phase { Reading, AwaitingReply, Stalled, Closing, Done };

    void pump();
    void repliesWritten();
    void dispatch(const protocol::Frame& frame);
    void send(const HandledRequest& outcome);
    void closeAfterWriting();
    void discardInput();
    void finish();

    ConnectionId id_;
    QTcpSocket* socket_;
    QString peer_;
    Limits limits_;
    Handler handler_;
    LogRateLimit& log_;
    protocol::FrameReader reader_{protocol::FrameKind::Request};
    QByteArray inbox_;  // bytes read from the socket that the reader has not taken yet
    QTimer idleTimer_;
    QTimer frameTimer_;
    QTimer helloTimer_;   // stopped once the connection holds the link
    QTimer readerTimer_;  // runs while replies wait and the peer takes none of them
    Phase phase_ = Phase::Reading;
};

}  // namespace pairvane::emulator
