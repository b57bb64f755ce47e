#include "tests/support/delay_line.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace pairvane::testing {

using Clock = std::chrono::steady_clock;

struct DelayLine::RoundTripLog {
    mutable std::mutex mutex;
    std::vector<int> perConnection;
};

namespace {

// One relayed connection: the program's end, the terminal's end, and the bytes on their way to the
// terminal, each with the time it may arrive.
class RelayedConnection final : public QObject {
public:
    RelayedConnection(QTcpSocket* program, const DelayLine::Route& route,
                      std::chrono::milliseconds roundTrip,
                      std::shared_ptr<DelayLine::RoundTripLog> roundTrips, QObject* parent)
        : QObject(parent),
          program_(program),
          terminal_(new QTcpSocket(this)),
          roundTrip_(roundTrip),
          firstArrival_(Clock::now() + 2 * roundTrip),
          roundTrips_(std::move(roundTrips)) {
        {
            // The handshake's round trip.
            const std::lock_guard lock(roundTrips_->mutex);
            index_ = roundTrips_->perConnection.size();
            roundTrips_->perConnection.push_back(1);
        }
        program_->setParent(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        // Small frames must not wait for the line's own acknowledgements.
        program_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(&timer_, &QTimer::timeout, this, &RelayedConnection::deliver);
        connect(program_, &QTcpSocket::readyRead, this, &RelayedConnection::takeFromProgram);
        connect(program_, &QTcpSocket::disconnected, this, [this] {
            programClosed_ = true;
            takeFromProgram();
            programActed();
            deliver();
        });
        connect(terminal_, &QTcpSocket::connected, this, [this] {
            terminal_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            deliver();
        });
        connect(terminal_, &QTcpSocket::readyRead, this, [this] {
            program_->write(terminal_->readAll());
            answered_ = true;
        });
        connect(terminal_, &QTcpSocket::disconnected, this, [this] { closeBoth(); });
        connect(terminal_, &QTcpSocket::errorOccurred, this, [this] {
            if (terminal_->state() != QAbstractSocket::ConnectedState) {
                closeBoth();
            }
        });
        terminal_->connectToHost(route.terminalAddress, route.terminalPort);
        takeFromProgram();
    }

private:
    struct InFlight {
        Clock::time_point arrival;
        QByteArray bytes;
    };

    void takeFromProgram() {
        const QByteArray bytes = program_->readAll();
        if (!bytes.isEmpty()) {
            programActed();
            inFlight_.push_back({std::max(Clock::now() + roundTrip_, firstArrival_), bytes});
        }
        schedule();
    }

    // The program sent or closed: a round trip when it had an answer since its last action, for
    // then it may have waited for it. Answers come a whole round trip after the request here, so a
    // program that did not wait acts before any can reach it.
    void programActed() {
        if (answered_) {
            answered_ = false;
            const std::lock_guard lock(roundTrips_->mutex);
            ++roundTrips_->perConnection[index_];
        }
    }

    void deliver() {
        if (terminal_->state() == QAbstractSocket::ConnectedState) {
            const auto now = Clock::now();
            while (!inFlight_.empty() && inFlight_.front().arrival <= now) {
                terminal_->write(inFlight_.front().bytes);
                inFlight_.pop_front();
            }
            if (inFlight_.empty() && programClosed_) {
                terminal_->disconnectFromHost();
                return;
            }
        }
        schedule();
    }

    // Arms the timer for the next bytes due, rounding up: nothing may arrive early.
    void schedule() {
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
        if (terminal_->bytesAvailable() > 0) {
            program_->write(terminal_->readAll());
        }
        inFlight_.clear();
        timer_.stop();
        program_->disconnectFromHost();
        deleteLater();
    }

    QTcpSocket* program_;
    QTcpSocket* terminal_;
    std::chrono::milliseconds roundTrip_;
    Clock::time_point firstArrival_;
    std::deque<InFlight> inFlight_;
    QTimer timer_;
    bool programClosed_ = false;
    bool closing_ = false;
    std::shared_ptr<DelayLine::RoundTripLog> roundTrips_;
    std::size_t index_ = 0;  // of this connection in roundTrips_
    bool answered_ = false;  // the terminal's bytes reached the program since its last action
};

}  // namespace

// Owns the listening ends; everything it makes lives on the line's thread.
class DelayRelay final : public QObject {
public:
    DelayRelay(std::chrono::milliseconds roundTrip,
               std::shared_ptr<DelayLine::RoundTripLog> roundTrips)
        : roundTrip_(roundTrip), roundTrips_(std::move(roundTrips)) {}

    QString listen(const std::vector<DelayLine::Route>& routes, std::vector<quint16>& ports) {
        ports.clear();
        for (const DelayLine::Route& route : routes) {
            auto* server = new QTcpServer(this);
            if (!server->listen(route.listenAddress, route.listenPort)) {
                return QStringLiteral("the delay line cannot listen on %1:%2: %3")
                    .arg(route.listenAddress.toString())
                    .arg(route.listenPort)
                    .arg(server->errorString());
            }
            ports.push_back(server->serverPort());
            connect(server, &QTcpServer::newConnection, this, [this, server, route] {
                while (QTcpSocket* program = server->nextPendingConnection()) {
                    new RelayedConnection(program, route, roundTrip_, roundTrips_, this);
                }
            });
        }
        return {};
    }

private:
    std::chrono::milliseconds roundTrip_;
    std::shared_ptr<DelayLine::RoundTripLog> roundTrips_;
};

DelayLine::DelayLine(std::chrono::milliseconds roundTrip)
    : roundTrips_(std::make_shared<RoundTripLog>()), thread_(std::make_unique<QThread>()) {
    relay_ = new DelayRelay(roundTrip, roundTrips_);
    relay_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, relay_, &QObject::deleteLater);
    thread_->start();
}

DelayLine::~DelayLine() {
    thread_->quit();
    thread_->wait();
}

std::vector<int> DelayLine::roundTrips() const {
    const std::lock_guard lock(roundTrips_->mutex);
    return roundTrips_->perConnection;
}

QString DelayLine::listen(const std::vector<Route>& routes) {
    QString error;
    QMetaObject::invokeMethod(
        relay_, [&] { error = relay_->listen(routes, ports_); }, Qt::BlockingQueuedConnection);
    return error;
}

}  // namespace pairvane::testing
