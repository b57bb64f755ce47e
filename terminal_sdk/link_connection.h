#pragma once

// One TCP connection to a terminal, carrying framed requests and their replies with blocking waits.
// It knows bytes and frames; what a fault means to the caller is left to TNetTermSdk.
//
// It reads only what it asked for: it holds at most one frame of the terminal's bytes, and bytes
// that arrive while no reply is awaited (between calls, or past a reply) end the connection at
// once; the next exchange then reports the Unasked fault without sending anything.

#include "terminal_sdk/ipv4_address.h"
#include "terminal_sdk/link_interrupt.h"
#include "terminal_sdk/pending_request.h"
#include "terminal_sdk/protocol/messages.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace pairvane {

class TLinkConnection {
public:
    enum class Fault {
        None,
        Refused,       // nothing listens on the port: the connection was refused at once
        NotConnected,  // unreachable, or no answer before the deadline
        NoResources,   // no socket could be made here (descriptors or memory ran out)
        SendFailed,
        Closed,  // closed or reset by the terminal, or dropped on the way
        TimedOut,
        NotAFrame,   // bytes that break the framing rules
        WrongReply,  // a valid frame, but not the reply to this request
        BadPayload,  // the reply's fields break the protocol
        Unasked,     // the terminal sent bytes while no reply was awaited
    };

    struct Result {
        std::optional<protocol::Reply> reply;  // set exactly when fault is None
        Fault fault = Fault::None;
        QString detail;  // for a person: the socket's error, the framing rule broken, ...
    };

    // `interrupt`, when given, can drop the connection from another thread (see TLinkInterrupt).
    TLinkConnection(Ipv4Address address, std::uint16_t port,
                    std::shared_ptr<TLinkInterrupt> interrupt = nullptr);
    ~TLinkConnection();  // drops the connection without a word

    // Connects within the deadline; a NotConnected fault otherwise.
    Result connect(const QDeadlineTimer& deadline);

    // A request on the wire whose reply has not been read yet.
    using Pending = TPendingRequest;

    // Sends the requests back to back, each with the next sequence number, without waiting for
    // any reply; `pending` gets one entry per request, in order. Every request must encode: the
    // caller leaves out those whose fields break their rules (nothing is sent if one is there).
    // From here until endFlight(), bytes from the terminal are taken as replies.
    Result sendRequests(const std::vector<protocol::Request>& requests,
                        const QDeadlineTimer& deadline, std::vector<Pending>& pending);
    // Waits until the deadline for the reply to `request`, the oldest request still unanswered.
    Result awaitReply(const Pending& request, const QDeadlineTimer& deadline);
    // Every reply is in: bytes past the last one close the connection, as unasked bytes.
    void endFlight();

    // Sends the request with the next sequence number (1 for the first on this connection) and
    // waits for its reply until the deadline. A request whose fields break their rules is never
    // sent: nothing is returned for it and the connection is untouched.
    std::optional<Result> exchange(const protocol::Request& request,
                                   const QDeadlineTimer& deadline);

    // Sends the request that ends the link (BYE) and closes the connection once its bytes are on
    // the wire, without waiting for the reply: the terminal ends the link on the request or on the
    // close, whichever it sees, so waiting would only cost the caller a round trip. False when the
    // request could not be sent before the deadline; the connection is closed either way.
    bool sendLastAndClose(const protocol::Request& request, const QDeadlineTimer& deadline);

    Ipv4Address address() const { return address_; }

private:
    void dataArrived();
    // Closes the socket, detached from the interrupt first.
    void dropSocket();
    Result readReply(std::uint16_t command, std::uint32_t sequence, const QDeadlineTimer& deadline);

    Ipv4Address address_;
    std::uint16_t port_;
    std::shared_ptr<TLinkInterrupt> interrupt_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray unread_;  // bytes read for the awaited reply that the reader has not taken yet
    std::uint32_t nextSequence_ = 1;
    bool awaitingReply_ = false;
    bool sentUnasked_ = false;  // the terminal sent bytes unasked; the connection is closed
};

}  // namespace pairvane
