#include "terminal_sdk/link_connection.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <span>

namespace pairvane {

namespace {

// One frame: all a reply can need, so the socket never buffers more of the terminal's bytes.
constexpr qint64 kReadBuffer = static_cast<qint64>(protocol::kHeaderSize + protocol::kMaxPayload);

int msecsLeft(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 24 * 3600 * 1000));
}

}  // namespace

TLinkConnection::TLinkConnection(Ipv4Address address, std::uint16_t port,
                                 std::shared_ptr<TLinkInterrupt> interrupt)
    : address_(address),
      port_(port),
      interrupt_(std::move(interrupt)),
      socket_(std::make_unique<QTcpSocket>()) {
    socket_->setReadBufferSize(kReadBuffer);
    // Runs from the caller's event loop between calls, and from the waits inside a call.
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(),
                     [this] { dataArrived(); });
}

void TLinkConnection::dataArrived() {
    if (awaitingReply_ || sentUnasked_) {
        return;
    }
    // A terminal only answers; bytes nobody asked for would pile up for nothing.
    sentUnasked_ = true;
    dropSocket();
}

TLinkConnection::~TLinkConnection() {
    dropSocket();
}

void TLinkConnection::dropSocket() {
    if (interrupt_) {
        interrupt_->detach();
    }
    socket_->abort();
}

TLinkConnection::Result TLinkConnection::connect(const QDeadlineTimer& deadline) {
    if (interrupt_ && interrupt_->interrupted()) {
        return Result{std::nullopt, Fault::NotConnected, QStringLiteral("the program is closing")};
    }
    socket_->connectToHost(QHostAddress(address_.toUInt32()), port_);
    if (!socket_->waitForConnected(msecsLeft(deadline))) {
        const bool timedOut = socket_->error() == QAbstractSocket::SocketTimeoutError;
        const bool refused = socket_->error() == QAbstractSocket::ConnectionRefusedError;
        // Qt's name for socket() failing with EMFILE, ENFILE, ENOBUFS or ENOMEM.
        const bool noResources = socket_->error() == QAbstractSocket::SocketResourceError;
        Result outcome{std::nullopt,
                       noResources ? Fault::NoResources
                       : refused   ? Fault::Refused
                                   : Fault::NotConnected,
                       timedOut ? QStringLiteral("no answer to the connection attempt")
                                : socket_->errorString()};
        dropSocket();
        return outcome;
    }
    if (interrupt_) {
        // Qt shows the socket only once it is connected, so a connect under way is not cut short:
        // it ends within its own budget, and a link opened after an interrupt is closed here.
        interrupt_->attach(socket_->socketDescriptor());
        if (interrupt_->interrupted()) {
            dropSocket();
            return Result{std::nullopt, Fault::NotConnected,
                          QStringLiteral("the program is closing")};
        }
    }
    return Result{protocol::Reply{}, Fault::None, {}};
}

std::optional<TLinkConnection::Result> TLinkConnection::exchange(const protocol::Request& request,
                                                                 const QDeadlineTimer& deadline) {
    if (!protocol::encodeRequest(request, nextSequence_)) {
        return std::nullopt;
    }
    std::vector<Pending> pending;
    Result outcome = sendRequests({request}, deadline, pending);
    if (outcome.fault == Fault::None) {
        outcome = awaitReply(pending.front(), deadline);
    }
    endFlight();
    return outcome;
}

bool TLinkConnection::sendLastAndClose(const protocol::Request& request,
                                       const QDeadlineTimer& deadline) {
    std::vector<Pending> pending;
    const bool sent = sendRequests({request}, deadline, pending).fault == Fault::None;
    // Nothing of the terminal's is awaited any more; its reply meets a closed connection.
    awaitingReply_ = false;
    dropSocket();
    return sent;
}

TLinkConnection::Result TLinkConnection::sendRequests(
    const std::vector<protocol::Request>& requests, const QDeadlineTimer& deadline,
    std::vector<Pending>& pending) {
    pending.clear();
    QByteArray frames;
    std::uint32_t sequence = nextSequence_;
    for (const protocol::Request& request : requests) {
        const auto frame = protocol::encodeRequest(request, sequence);
        if (!frame) {
            return Result{std::nullopt, Fault::SendFailed,
                          QStringLiteral("a request whose fields break the protocol's rules")};
        }
        frames.append(reinterpret_cast<const char*>(frame->data()),
                      static_cast<qsizetype>(frame->size()));
        pending.push_back({static_cast<std::uint16_t>(protocol::commandOf(request)), sequence++});
    }
    // Bytes that came while no event loop ran are seen here, before the requests go out.
    if (!sentUnasked_ && unread_.isEmpty() && socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->waitForReadyRead(0);
    }
    if (sentUnasked_ || !unread_.isEmpty() || socket_->bytesAvailable() > 0) {
        sentUnasked_ = true;
        dropSocket();
        pending.clear();
        return Result{std::nullopt, Fault::Unasked, {}};
    }
    nextSequence_ = sequence;
    // From the first byte sent, what comes may be a reply.
    awaitingReply_ = true;
    if (socket_->write(frames) != frames.size()) {
        return Result{std::nullopt, Fault::SendFailed, socket_->errorString()};
    }
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(msecsLeft(deadline))) {
            if (deadline.hasExpired()) {
                return Result{std::nullopt, Fault::TimedOut, {}};
            }
            return Result{std::nullopt, Fault::SendFailed, socket_->errorString()};
        }
    }
    return Result{protocol::Reply{}, Fault::None, {}};
}

TLinkConnection::Result TLinkConnection::awaitReply(const Pending& request,
                                                    const QDeadlineTimer& deadline) {
    return readReply(request.command, request.sequence, deadline);
}

void TLinkConnection::endFlight() {
    if (awaitingReply_ && !sentUnasked_ && (!unread_.isEmpty() || socket_->bytesAvailable() > 0)) {
        // More than the replies came: this flight has its answers, the next call is refused.
        sentUnasked_ = true;
        dropSocket();
    }
    awaitingReply_ = false;
}

TLinkConnection::Result TLinkConnection::readReply(std::uint16_t command, std::uint32_t sequence,
                                                   const QDeadlineTimer& deadline) {
    protocol::FrameReader reader(protocol::FrameKind::Reply);
    for (;;) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(unread_.constData()),
                                     static_cast<std::size_t>(unread_.size()));
        unread_.remove(0, static_cast<qsizetype>(reader.feed(bytes)));
        if (reader.fault() != protocol::FrameFault::None) {
            return Result{std::nullopt, Fault::NotAFrame,
                          QString::fromUtf8(protocol::frameFaultText(reader.fault()))};
        }
        if (auto frame = reader.take()) {
            if (frame->command != command || frame->sequence != sequence) {
                const auto name = protocol::commandName(frame->command);
                return Result{std::nullopt, Fault::WrongReply,
                              QStringLiteral("a reply to %1 with sequence %2 instead of %3")
                                  .arg(name.empty() ? QStringLiteral("command 0x%1")
                                                          .arg(frame->command, 4, 16, QChar(u'0'))
                                                    : QString::fromUtf8(name))
                                  .arg(frame->sequence)
                                  .arg(sequence)};
            }
            auto reply = protocol::decodeReply(frame->command, frame->status, frame->payload);
            if (!reply) {
                return Result{std::nullopt, Fault::BadPayload,
                              QStringLiteral("its fields do not match the reply's layout")};
            }
            return Result{std::move(reply), Fault::None, {}};
        }
        const bool ready = socket_->waitForReadyRead(msecsLeft(deadline));
        // At most one frame sits in the socket's buffer, so this stays within a frame too.
        unread_.append(socket_->readAll());
        if (ready || !unread_.isEmpty()) {
            continue;  // after a close too: the last bytes may have come with it
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            return Result{std::nullopt, Fault::Closed, socket_->errorString()};
        }
        if (deadline.hasExpired()) {
            return Result{std::nullopt, Fault::TimedOut, {}};
        }
    }
}

}  // namespace pairvane
