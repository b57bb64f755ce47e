/*
 * Runs one emulated terminal on a listening TCP port: each accepted socket becomes a
 * TerminalConnection whose handler calls handleRequest on the one Terminal this server owns, and
 * connections_ tracks them by id until they report finished. Slots are bounded by kMaxConnections
 * and, when a SharedConnectionLimit is given, by its count shared with other servers; when either
 * is full the oldest connection without the link is evicted. A RESTART stops listening, closes
 * every connection, waits restartMs, reloads the stored state and listens again on the same port.
 */
#include "emulator/terminal_server.h"

#include "emulator/event_log.h"

#include <QHostAddress>

namespace pairvane::emulator {
namespace {

// Peer column for lines about the terminal itself rather than one connection.
const QString kTerminalPeer = QStringLiteral("-");

void logEvents(LogRateLimit& log, const QString& peer, const std::vector<std::string>& events) {
    for (const std::string& event : events) {
        log.log(peer, event);
    }
}

}  // namespace

TerminalServer::TerminalServer(EmulatorSettings settings, TerminalState state,
                               SharedConnectionLimit* shared, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      shared_(shared),
      port_(settings_.listen.port) {
    terminal_.state = std::move(state);
    terminal_.number = settings_.terminalNumber;
    terminal_.protocolVersion = settings_.protocolVersion;
    terminal_.faults = settings_.faults;

    restartTimer_.setSingleShot(true);
    restartTimer_.setInterval(settings_.restartMs);
    connect(&restartTimer_, &QTimer::timeout, this, &TerminalServer::endRestart);
    connect(&server_, &QTcpServer::newConnection, this, &TerminalServer::acceptConnections);
}

// Cuts each connection's signals to this server before the connections, its children, are
// destroyed, so none reaches connectionFinished or beginRestart on a server being torn down.
TerminalServer::~TerminalServer() {
    for (auto& [id, connection] : connections_) {
        disconnect(connection, nullptr, this, nullptr);
    }
}

QString TerminalServer::peerName(const QString& peer) const {
    return settings_.logTag.isEmpty() ? peer : settings_.logTag + u' ' + peer;
}

std::optional<QString> TerminalServer::start() {
    return listenAgain();
}

std::optional<QString> TerminalServer::listenAgain() {
    if (!server_.listen(QHostAddress(settings_.listen.address.toUInt32()), port_)) {
        return QStringLiteral("cannot listen on %1:%2: %3")
            .arg(settings_.listen.address.toString())
            .arg(port_)
            .arg(server_.errorString());
    }
    // Keeps the port actually bound, so a configured port of 0 becomes the one the system chose
    // and a restart listens on that same port.
    port_ = server_.serverPort();
    logEvent(
        peerName(kTerminalPeer),
        QStringLiteral("listening on %1:%2").arg(settings_.listen.address.toString()).arg(port_));
    emit listening(settings_.listen.address.toString(), port_);
    return std::nullopt;
}

void TerminalServer::acceptConnections() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Only when a limit is reached is room made; if makeRoom fails, the new socket is aborted
        // and the existing ones stay.
        if ((connections_.size() >= kMaxConnections ||
             (shared_ && shared_->open >= shared_->max)) &&
            !makeRoom()) {
            log_.log(peerName(QStringLiteral("%1:%2")
                                  .arg(socket->peerAddress().toString())
                                  .arg(socket->peerPort())),
                     QStringLiteral("too many connections: closed at once"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // With a shared limit, ids come from its counter so they stay unique and increasing across
        // servers, which oldestWithoutLink relies on.
        const ConnectionId id = shared_ ? shared_->nextId++ : nextId_++;
        TerminalConnection::Limits limits{settings_.idleTimeoutMs, settings_.frameTimeoutMs,
                                          settings_.faults.delayMs};
        const StateSaver save =
            [path = settings_.statePath](const TerminalState& state) -> std::optional<std::string> {
            if (auto problem = saveState(path, state)) {
                return problem->message.toStdString();
            }
            return std::nullopt;
        };
        auto* connection = new TerminalConnection(
            id, socket, settings_.logTag, limits,
            [this, save](ConnectionId from, const protocol::Frame& frame) {
                return handleRequest(terminal_, from, frame, save);
            },
            log_, this);
        // The shared open count rises here and falls only in connectionFinished.
        connections_.emplace(id, connection);
        if (shared_) {
            ++shared_->open;
        }
        connect(connection, &TerminalConnection::finished, this,
                &TerminalServer::connectionFinished);
        connect(connection, &TerminalConnection::restartRequested, this,
                &TerminalServer::beginRestart);
        // Started only after both signals are connected, as TerminalConnection requires.
        connection->start();
    }
}

std::optional<ConnectionId> TerminalServer::oldestWithoutLink() const {
    // Ids grow with each connection, so the first one found is the oldest. One that is closing
    // (it said BYE, its link just ended) keeps its last reply: it frees its slot by itself.
    for (const auto& [id, connection] : connections_) {
        if (terminal_.linkHolder != id && !connection->isClosing()) {
            return id;
        }
    }
    return std::nullopt;
}

void TerminalServer::evict(ConnectionId id) {
    if (const auto it = connections_.find(id); it != connections_.end()) {
        // Closing it removes it from the map and frees its slot at once.
        it->second->closeNow(
            QStringLiteral("all connection slots taken: the oldest without a link is closed"));
    }
}

bool TerminalServer::makeRoom() {
    // Evicting here passes through connectionFinished, which lowers the shared count, so the
    // shared check below sees the freed slot; only if it is still full is the shared evictOldest
    // asked.
    if (connections_.size() >= kMaxConnections) {
        const auto oldest = oldestWithoutLink();
        if (!oldest) {
            return false;
        }
        evict(*oldest);
    }
    if (shared_ && shared_->open >= shared_->max) {
        return shared_->evictOldest && shared_->evictOldest();
    }
    return true;
}

void TerminalServer::connectionFinished(ConnectionId id) {
    const auto it = connections_.find(id);
    // An id already removed is ignored, so a second finished signal changes nothing.
    if (it == connections_.end()) {
        return;
    }
    TerminalConnection* connection = it->second;
    connections_.erase(it);
    if (shared_) {
        --shared_->open;
    }
    logEvents(log_, connection->peer(), endConnection(terminal_, id));
    // deleteLater, since this runs inside the connection's own finished signal.
    connection->deleteLater();
}

void TerminalServer::beginRestart() {
    logEvent(peerName(kTerminalPeer),
             QStringLiteral("restarting: refusing connections for %1 ms").arg(settings_.restartMs));
    server_.close();
    // Copied first: closing a connection removes it from the map.
    std::vector<TerminalConnection*> open;
    for (const auto& [id, connection] : connections_) {
        open.push_back(connection);
    }
    for (TerminalConnection* connection : open) {
        // The link is ended before closing, so even a connection already closing, which
        // closeForRestart leaves alone, gives up the link.
        logEvents(log_, connection->peer(), endConnection(terminal_, connection->id()));
        connection->closeForRestart();
    }
    restartTimer_.start();
}

void TerminalServer::endRestart() {
    auto loaded = loadOrCreateState(settings_.statePath);
    // A state that cannot be loaded leaves the server not listening and reports the failure.
    if (auto* error = std::get_if<StateFileError>(&loaded)) {
        emit failed(error->message);
        return;
    }
    terminal_.state = std::get<TerminalState>(std::move(loaded));
    // Link and enable flag are reset whatever the previous connections left behind.
    terminal_.linkHolder.reset();
    terminal_.enabled = true;
    logEvent(peerName(kTerminalPeer), QStringLiteral("restarted with the stored options"));
    if (auto problem = listenAgain()) {
        emit failed(*problem);
    }
}

}  // namespace pairvane::emulator
