#pragma once

// The terminal on the network: accepts a bounded number of connections, serves each through the
// request handler, and carries out restarts (stop listening, wait, reload the state file, listen
// again).

#include "emulator/command_line.h"
#include "emulator/request_handler.h"
#include "emulator/terminal_connection.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace pairvane::emulator {

// Connections open at once over several terminals of one process: a lab's bound in total.
struct SharedConnectionLimit {
    std::size_t max = 0;
    std::size_t open = 0;
    ConnectionId nextId = 1;  // shared, so ids tell which connection of the lab is oldest
    // Closes the lab's oldest connection that holds no link; false when there is none.
    std::function<bool()> evictOldest;
};

class TerminalServer : public QObject {
    Q_OBJECT
public:
    // `shared`, when given, must outlive the server; its connections count against it too.
    TerminalServer(EmulatorSettings settings, TerminalState state,
                   SharedConnectionLimit* shared = nullptr, QObject* parent = nullptr);
    ~TerminalServer() override;

    // Starts listening; emits listening() on success. Returns the problem otherwise.
    std::optional<QString> start();

    // This terminal's oldest connection that holds no link, if any, and closing it.
    std::optional<ConnectionId> oldestWithoutLink() const;
    void evict(ConnectionId id);

    // At most this many connections at once. When all are taken, a new one takes the place of the
    // oldest that holds no link, so connections that never link cannot keep a client out; the
    // link's own connection is never closed for another. Only when that is the sole connection
    // left (a lab's total bound) is the new one closed as soon as it arrives.
    static constexpr std::size_t kMaxConnections = 8;
    // The event log's bound: a session takes a few dozen lines, a flood is summarised.
    static constexpr int kMaxLogLinesPerSecond = 200;

signals:
    // Emitted each time the terminal listens, at start and after every restart.
    void listening(const QString& address, quint16 port);
    // The terminal cannot go on (its state file became unusable, its port was taken).
    void failed(const QString& message);

private:
    void acceptConnections();
    void connectionFinished(ConnectionId id);
    // Frees a slot for a new connection, closing the oldest without a link (of this terminal, or
    // of the lab when the lab's bound is reached); false when no connection can give way.
    bool makeRoom();
    void beginRestart();
    void endRestart();
    std::optional<QString> listenAgain();

    QString peerName(const QString& peer) const;

    EmulatorSettings settings_;
    LogRateLimit log_{kMaxLogLinesPerSecond};
    SharedConnectionLimit* shared_;
    Terminal terminal_;
    QTcpServer server_;
    QTimer restartTimer_;
    quint16 port_ = 0;  // the real port once bound, kept across restarts
    ConnectionId nextId_ = 1;
    std::map<ConnectionId, TerminalConnection*> connections_;
};

}  // namespace pairvane::emulator
