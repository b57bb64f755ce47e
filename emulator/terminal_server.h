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

#include <map>

namespace pairvane::emulator {

// Connections open at once over several terminals of one process: a lab's bound in total.
struct SharedConnectionLimit {
    std::size_t max = 0;
    std::size_t open = 0;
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

    // At most this many connections at once; further ones are closed as soon as they arrive.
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
