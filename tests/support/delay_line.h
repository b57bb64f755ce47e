#pragma once

// A delay line for TCP, to put a real network's round trip between the program and the emulator on
// a machine whose kernel cannot delay packets itself. It listens on addresses of its own and relays
// each connection to its terminal, on a thread of its own so that a caller blocked on a reply does
// not hold the relaying up.
//
// The whole round trip is spent on the way to the terminal; replies come back at once. For a
// request-and-reply protocol in which the terminal never speaks first that is the same as half the
// delay each way, and it keeps the line exact to the millisecond, which is all Qt's timers count.
// The TCP handshake of a real network costs a round trip before the first byte can be sent; here
// the connection is taken at once, so the line charges that round trip to the first bytes instead:
// nothing reaches the terminal before two round trips after the connection was taken (the
// handshake's, then the bytes' own). Every later byte arrives one round trip after it was sent, in
// order. A side that closes closes the other once what it sent has arrived.

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QThread;

namespace pairvane::testing {

class DelayRelay;

class DelayLine {
public:
    struct Route {
        QHostAddress listenAddress;  // the line's own end, where the program connects
        quint16 listenPort = 0;
        QHostAddress terminalAddress;  // where each connection is relayed to
        quint16 terminalPort = 0;
    };

    explicit DelayLine(std::chrono::milliseconds roundTrip);
    ~DelayLine();  // closes every relayed connection and stops the thread

    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Listens on every route's own end; what went wrong, naming the address, or nothing.
    QString listen(const std::vector<Route>& routes);
    // The port route `index` of the last listen() took: its own, or the one chosen for port 0.
    quint16 listenPort(std::size_t index) const { return ports_.at(index); }

    // The round trips each connection has cost the program so far, in the order the line took
    // them: one for the connection's handshake, and one each time the program acted again (sent
    // or closed) after an answer had reached it since its last action. A program that closes
    // right behind its last request, without waiting for the answer, pays nothing for it.
    std::vector<int> roundTrips() const;

    struct RoundTripLog;

private:
    std::vector<quint16> ports_;
    std::shared_ptr<RoundTripLog> roundTrips_;
    std::unique_ptr<QThread> thread_;
    DelayRelay* relay_ = nullptr;  // lives on thread_, deleted there
};

}  // namespace pairvane::testing
