/*
 * Relays TCP connections from the program to the terminal on a thread of its own, holding each
 * byte bound for the terminal until its arrival time. DelayLine makes a DelayRelay, moves it to
 * that thread and asks it to listen through a blocking queued call. Each accepted socket becomes a
 * RelayedConnection, which queues the program's bytes with their arrival times, writes them out
 * when a single-shot precise timer fires, and passes replies straight back. All counts go to the
 * shared DelayCounter under its mutex, so tally() can be read from any thread.
 */
#include "tests/support/delay_line.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>

namespace pairvane::testing {

using Clock = std::chrono::steady_clock;

namespace {

// One relayed connection: the program's end, the terminal's end, and the bytes on their way to the
// terminal, each with the time it may arrive.
class RelayedConnection final : public QObject {
public:
    // firstArrival_ charges the missing handshake: with a 50 ms round trip, bytes sent at once
    // arrive at 100 ms.
    RelayedConnection(QTcpSocket* program, const DelayLine::Route& route,
                      std::chrono::milliseconds roundTrip, std::shared_ptr<DelayCounter> counter,
                      QObject* parent)
        : QObject(parent),
          program_(program),
          terminal_(new QTcpSocket(this)),
          roundTrip_(roundTrip),
          firstArrival_(Clock::now() + 2 * roundTrip),
          counter_(std::move(counter)) {
        counter_->opened();
        countRoundTrip();  // the connection's own handshake
        // Parented to this connection, the program socket is deleted with it once closeBoth()
        // calls deleteLater().
        program_->setParent(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        // Small frames must not wait for the line's own acknowledgements.
        program_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&timer_, &QTimer::timeout, this, &RelayedConnection::deliver);
        connect(program_, &QTcpSocket::readyRead, this, &RelayedConnection::takeFromProgram);
        // Bytes still buffered are queued before the close is noted by deliver(), which ends the
        // terminal side only once the queue is empty.
        connect(program_, &QTcpSocket::disconnected, this, [this] {
            programClosed_ = true;
            takeFromProgram();
            deliver();
        });
        connect(terminal_, &QTcpSocket::connected, this, [this] {
            terminal_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            deliver();
        });
        connect(terminal_, &QTcpSocket::readyRead, this,
                [this] { toProgram(terminal_->readAll()); });
        connect(terminal_, &QTcpSocket::disconnected, this, [this] { closeBoth(); });
        // Only an error that leaves the terminal unconnected, such as a refused connection, closes
        // both ends here; a close while connected is left to the disconnected handler.
        connect(terminal_, &QTcpSocket::errorOccurred, this, [this] {
            if (terminal_->state() != QAbstractSocket::ConnectedState) {
                closeBoth();
            }
        });
        terminal_->connectToHost(route.terminalAddress, route.terminalPort);
        // Reads whatever the program sent before these handlers were connected.
        takeFromProgram();
    }

    // Runs on deleteLater() or when the relay is deleted with its children, so every connection
    // reports its count exactly once.
    ~RelayedConnection() override { counter_->closed(roundTrips_); }

private:
    struct InFlight {
        Clock::time_point arrival;
        QByteArray bytes;
    };

    void takeFromProgram() {
        const QByteArray bytes = program_->readAll();
        if (!bytes.isEmpty()) {
            // Sent at 80 ms with a 50 ms round trip, bytes arrive at max(130, 100) = 130 ms;
            // arrivals never decrease, so the queue stays in order.
            inFlight_.push_back({std::max(Clock::now() + roundTrip_, firstArrival_), bytes});
            awaitingReply_ = true;
        }
        schedule();
    }

    // A reply that finds the program still connected ends the flight it answers: a round trip.
    void toProgram(const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        // A reply ends the current flight only if the program sent something since the last reply
        // and is still connected.
        if (awaitingReply_ && !programClosed_) {
            countRoundTrip();
        }
        awaitingReply_ = false;
        program_->write(bytes);
    }

    void countRoundTrip() {
        ++roundTrips_;
        counter_->roundTrip();
    }

    void deliver() {
        if (terminal_->state() == QAbstractSocket::ConnectedState) {
            const auto now = Clock::now();
            // Writes every due chunk in order and leaves later ones queued.
            while (!inFlight_.empty() && inFlight_.front().arrival <= now) {
                terminal_->write(inFlight_.front().bytes);
                inFlight_.pop_front();
            }
            if (inFlight_.empty() && programClosed_) {
                terminal_->disconnectFromHost();
                return;
            }
        }
        // If the terminal is not connected yet, schedule() does nothing; the connected handler
        // calls deliver() again.
        schedule();
    }

    // Arms the timer for the next bytes due, rounding up: nothing may arrive early.
    void schedule() {
        // A running timer is already set for the front, which is due no later than anything behind
        // it.
        if (inFlight_.empty() || timer_.isActive() ||
            terminal_->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(inFlight_.front().arrival - Clock::now());
        timer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }

    void closeBoth() {
        if (closing_) {
            return;
        }
        closing_ = true;
        // A reply still buffered from the terminal goes to the program before the program's end is
        // closed.
        if (terminal_->bytesAvailable() > 0) {
            toProgram(terminal_->readAll());
        }
        inFlight_.clear();
        timer_.stop();
        program_->disconnectFromHost();
        // closing_ keeps repeated disconnect and error signals from closing twice or scheduling a
        // second deletion.
        deleteLater();
    }

    QTcpSocket* program_;
    QTcpSocket* terminal_;
    std::chrono::milliseconds roundTrip_;
    Clock::time_point firstArrival_;
    std::deque<InFlight> inFlight_;
    QTimer timer_;
    std::shared_ptr<DelayCounter> counter_;
    int roundTrips_ = 0;
    bool awaitingReply_ = false;  // the program sent bytes that no reply has followed yet
    bool programClosed_ = false;
    bool closing_ = false;
};

}  // namespace

// Owns the listening ends; everything it makes lives on the line's thread.
class DelayRelay final : public QObject {
public:
    DelayRelay(std::chrono::milliseconds roundTrip, std::shared_ptr<DelayCounter> counter)
        : roundTrip_(roundTrip), counter_(std::move(counter)) {}

    QString listen(const std::vector<DelayLine::Route>& routes, std::vector<quint16>& ports) {
        ports.clear();
        for (const DelayLine::Route& route : routes) {
            auto* server = new QTcpServer(this);
            // Returns at the first failure, with ports holding only the ports of the routes before
            // it.
            if (!server->listen(route.listenAddress, route.listenPort)) {
                return QStringLiteral("the delay line cannot listen on %1:%2: %3")
                    .arg(route.listenAddress.toString())
                    .arg(route.listenPort)
                    .arg(server->errorString());
            }
            // For listenPort 0, serverPort() gives the port the system chose.
            ports.push_back(server->serverPort());
            connect(server, &QTcpServer::newConnection, this, [this, server, route] {
                // Drains every pending connection, since one signal may stand for several.
                while (QTcpSocket* program = server->nextPendingConnection()) {
                    new RelayedConnection(program, route, roundTrip_, counter_, this);
                }
            });
        }
        return {};
    }

private:
    std::chrono::milliseconds roundTrip_;
    std::shared_ptr<DelayCounter> counter_;
};

void DelayCounter::opened() {
    const std::lock_guard lock(mutex_);
    ++tally_.connections;
    ++tally_.open;
    tally_.mostOpenAtOnce = std::max(tally_.mostOpenAtOnce, tally_.open);
}

void DelayCounter::roundTrip() {
    const std::lock_guard lock(mutex_);
    ++tally_.roundTrips;
}

void DelayCounter::closed(int roundTripsOfConnection) {
    const std::lock_guard lock(mutex_);
    --tally_.open;
    // The first closed connection sets the minimum, so the default 0 never wins.
    tally_.fewestRoundTrips = anyClosed_ ? std::min(tally_.fewestRoundTrips, roundTripsOfConnection)
                                         : roundTripsOfConnection;
    tally_.mostRoundTrips = std::max(tally_.mostRoundTrips, roundTripsOfConnection);
    anyClosed_ = true;
}

DelayTally DelayCounter::tally() const {
    const std::lock_guard lock(mutex_);
    return tally_;
}

void DelayCounter::reset() {
    const std::lock_guard lock(mutex_);
    // Open connections carry over so that their later closed() calls still balance open.
    tally_ = DelayTally{.open = tally_.open, .mostOpenAtOnce = tally_.open};
    anyClosed_ = false;
}

DelayLine::DelayLine(std::chrono::milliseconds roundTrip)
    : counter_(std::make_shared<DelayCounter>()), thread_(std::make_unique<QThread>()) {
    // The relay has no parent so it can be moved; finished deletes it on its own thread.
    relay_ = new DelayRelay(roundTrip, counter_);
    relay_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, relay_, &QObject::deleteLater);
    thread_->start();
}

// When the thread finishes, the relay is deleted, and with it its servers and every relayed
// connection.
DelayLine::~DelayLine() {
    thread_->quit();
    thread_->wait();
}

QString DelayLine::listen(const std::vector<Route>& routes) {
    QString error;
    // The caller waits until the relay's thread has run the lambda, so capturing by reference is
    // sound and ports_ is filled before listen() returns.
    QMetaObject::invokeMethod(
        relay_, [&] { error = relay_->listen(routes, ports_); }, Qt::BlockingQueuedConnection);
    return error;
}

}  // namespace pairvane::testing
