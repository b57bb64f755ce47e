#include "emulator/terminal_connection.h"

#include "emulator/event_log.h"

#include <QHostAddress>

#include <span>

namespace pairvane::emulator {
namespace {

// One frame at most, so a flood from a peer waits in the operating system rather than here.
constexpr qint64 kReadChunk = static_cast<qint64>(protocol::kHeaderSize + protocol::kMaxPayload);
constexpr qint64 kSocketBuffer = 2 * kReadChunk;
// A peer that never reads must not keep a closing connection alive.
constexpr int kCloseGraceMs = 5000;

QString describeFault(protocol::FrameFault fault) {
    const std::string_view text = protocol::frameFaultText(fault);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TerminalConnection::TerminalConnection(ConnectionId id, QTcpSocket* socket, const QString& logTag,
                                       Limits limits, Handler handler, LogRateLimit& log,
                                       QObject* parent)
    : QObject(parent),
      id_(id),
      socket_(socket),
      peer_((logTag.isEmpty() ? QString() : logTag + u' ') +
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort())),
      limits_(limits),
      handler_(std::move(handler)),
      log_(log) {
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketBuffer);

    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(limits_.idleTimeoutMs);
    connect(&idleTimer_, &QTimer::timeout, this,
            [this] { closeNow(QStringLiteral("idle time-out: connection closed")); });
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(limits_.frameTimeoutMs);
    connect(&frameTimer_, &QTimer::timeout, this,
            [this] { closeNow(QStringLiteral("incomplete frame time-out: connection closed")); });

    // A connection that never says HELLO must not hold one of the few slots for the idle time.
    helloTimer_.setSingleShot(true);
    helloTimer_.setInterval(limits_.frameTimeoutMs);
    connect(&helloTimer_, &QTimer::timeout, this, [this] {
        closeNow(
            QStringLiteral("no HELLO within %1 ms: connection closed").arg(limits_.frameTimeoutMs));
    });
    readerTimer_.setSingleShot(true);
    readerTimer_.setInterval(limits_.frameTimeoutMs);
    connect(&readerTimer_, &QTimer::timeout, this, [this] {
        closeNow(QStringLiteral("peer has read no reply for %1 ms: connection closed")
                     .arg(limits_.frameTimeoutMs));
    });

    connect(socket_, &QTcpSocket::readyRead, this, &TerminalConnection::pump);
    connect(socket_, &QTcpSocket::bytesWritten, this, &TerminalConnection::repliesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &TerminalConnection::finish);
}

void TerminalConnection::start() {
    log_.log(peer_, QStringLiteral("connection opened"));
    idleTimer_.start();
    helloTimer_.start();
    pump();
}

void TerminalConnection::repliesWritten() {
    if (socket_->bytesToWrite() == 0) {
        readerTimer_.stop();
    } else if (phase_ != Phase::Closing) {
        readerTimer_.start();  // the peer took some: it gets the whole time again
    }
    if (socket_->bytesToWrite() <= kMaxUnsentBytes) {
        pump();
    }
}

void TerminalConnection::closeForRestart() {
    if (phase_ != Phase::Closing) {
        closeNow(QStringLiteral("terminal restarting: connection closed"));
    }
}

void TerminalConnection::closeNow(const QString& why) {
    if (phase_ == Phase::Done) {
        return;
    }
    log_.log(peer_, why);
    socket_->abort();
    finish();
}

void TerminalConnection::pump() {
    if (phase_ == Phase::Closing) {
        // Whatever follows the last request answered is ignored. Reading it keeps the operating
        // system from resetting the connection over unread bytes, which could cost the peer the
        // last reply.
        discardInput();
        return;
    }
    while (phase_ == Phase::Reading || phase_ == Phase::Stalled) {
        if (socket_->bytesToWrite() > kMaxUnsentBytes) {
            // Read on once the peer has taken its replies; until then its requests wait in the
            // operating system, not here.
            return;
        }
        if (phase_ == Phase::Stalled) {
            // Nothing more is answered on this connection; what it sends is dropped.
            while (socket_->read(kReadChunk).size() > 0) {
            }
            return;
        }
        if (inbox_.isEmpty()) {
            inbox_ = socket_->read(kReadChunk);
            if (inbox_.isEmpty()) {
                return;
            }
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(inbox_.constData());
        const std::size_t consumed =
            reader_.feed(std::span(data, static_cast<std::size_t>(inbox_.size())));
        inbox_.remove(0, static_cast<qsizetype>(consumed));

        if (reader_.fault() != protocol::FrameFault::None) {
            closeNow(QStringLiteral("framing fault (%1): connection closed")
                         .arg(describeFault(reader_.fault())));
            return;
        }
        if (auto frame = reader_.take()) {
            frameTimer_.stop();
            dispatch(*frame);
            continue;
        }
        if (reader_.partial() && !frameTimer_.isActive()) {
            frameTimer_.start();
        }
        if (consumed == 0) {
            return;  // the reader wants no more for now; never spin on the same bytes
        }
    }
}

void TerminalConnection::dispatch(const protocol::Frame& frame) {
    const HandledRequest outcome = handler_(id_, frame);
    if (outcome.linked) {
        // Only a request on the link counts as use: NOT_READY answers renew nothing.
        helloTimer_.stop();
        idleTimer_.start();
    }
    log_.log(peer_, outcome.logLine);
    for (const std::string& event : outcome.events) {
        log_.log(peer_, event);
    }
    switch (outcome.next) {
        case NextStep::CloseWithoutReply:
            // The replies to the requests before this one still go out, as a terminal's would
            // have before it failed; nothing after them does.
            log_.log(peer_, QStringLiteral("connection closed without a reply"));
            closeAfterWriting();
            return;
        case NextStep::Stall:
            phase_ = Phase::Stalled;
            return;
        case NextStep::KeepOpen:
        case NextStep::CloseAfterReply:
        case NextStep::RestartAfterReply:
            break;
    }
    if (limits_.replyDelayMs > 0) {
        phase_ = Phase::AwaitingReply;
        // The timer belongs to this object, so a connection that ends meanwhile sends nothing.
        QTimer::singleShot(limits_.replyDelayMs, this, [this, outcome] {
            if (phase_ == Phase::AwaitingReply) {
                send(outcome);
            }
        });
        return;
    }
    send(outcome);
}

void TerminalConnection::send(const HandledRequest& outcome) {
    if (outcome.reply) {
        const auto& bytes = *outcome.reply;
        socket_->write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
        if (!readerTimer_.isActive()) {
            readerTimer_.start();
        }
    }
    switch (outcome.next) {
        case NextStep::CloseAfterReply:
            closeAfterWriting();
            return;
        case NextStep::RestartAfterReply:
            closeAfterWriting();
            emit restartRequested();
            return;
        default:
            phase_ = Phase::Reading;
            // Bytes that arrived while the reply was held back raise no new readyRead.
            pump();
            return;
    }
}

void TerminalConnection::closeAfterWriting() {
    phase_ = Phase::Closing;
    idleTimer_.stop();
    frameTimer_.stop();
    helloTimer_.stop();
    readerTimer_.stop();
    QTimer::singleShot(kCloseGraceMs, this, [this] {
        closeNow(QStringLiteral("peer does not read: connection closed"));
    });
    discardInput();
    socket_->disconnectFromHost();
}

void TerminalConnection::discardInput() {
    inbox_.clear();
    while (socket_->read(kReadChunk).size() > 0) {
    }
}

void TerminalConnection::finish() {
    if (phase_ == Phase::Done) {
        return;
    }
    phase_ = Phase::Done;
    idleTimer_.stop();
    frameTimer_.stop();
    helloTimer_.stop();
    readerTimer_.stop();
    log_.log(peer_, QStringLiteral("connection ended"));
    emit finished(id_);
}

}  // namespace pairvane::emulator
