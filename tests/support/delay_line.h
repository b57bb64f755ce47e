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
//
// The line also counts, from outside the program, the round trips each connection cost it: one for
// the connection (its handshake), and one for each flight of requests whose reply reaches a program
// that is still connected. A flight is what the program sends between two replies: the requests
// it sends together, pipelined, cost one round trip, and a request sent only once the reply to the
// one before it came costs one of its own. A last request the program does not wait for (it sends
// it and closes) costs none, since its reply finds the program gone.

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace pairvane::testing {

class DelayRelay;

// What the line saw since it started listening or since resetTally(); see the counting above.
struct DelayTally {
    int connections = 0;  // relayed connections taken
    int open = 0;         // of them, still open
    int mostOpenAtOnce = 0;
    long long roundTrips = 0;  // over all connections
    // Over the connections that have closed.
    int fewestRoundTrips = 0;
    int mostRoundTrips = 0;
};

// Shared by the line and its connections, which count on the line's thread.
class DelayCounter {
public:
    void opened();
    void roundTrip();
    void closed(int roundTripsOfConnection);
    DelayTally tally() const;
    void reset();

private:
    mutable std::mutex mutex_;
    DelayTally tally_;
    bool anyClosed_ = false;
};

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

    // The counts so far, from any thread; resetTally() starts them again at zero (connections
    // still open keep counting into the new tally).
    DelayTally tally() const { return counter_->tally(); }
    void resetTally() { counter_->reset(); }

private:
    std::vector<quint16> ports_;
    std::shared_ptr<DelayCounter> counter_;
    std::unique_ptr<QThread> thread_;
    DelayRelay* relay_ = nullptr;  // lives on thread_, deleted there
};

}  // namespace pairvane::testing
