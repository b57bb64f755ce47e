#pragma once

// The terminal side of the protocol without any socket: one request frame in, the reply bytes
// (if any) and what the connection must do next out. The server owns the sockets and timers and
// calls in here for every complete request and every connection that ends.

#include "emulator/faults.h"
#include "emulator/terminal_state.h"
#include "terminal_sdk/protocol/frame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pairvane::emulator {

using ConnectionId = std::uint64_t;

// Everything the terminal as a whole knows between requests.
struct Terminal {
    TerminalState state;
    std::uint8_t number = 1;  // its own number; it also answers to 0
    // The newest protocol version it speaks, and on version 2 how many requests a client may have
    // unanswered. It reads one request at a time and answers it before reading the next, so it
    // never reads further ahead than its window.
    std::uint8_t protocolVersion = protocol::kPipelinedVersion;
    std::uint16_t window = 32;
    Faults faults;
    std::optional<ConnectionId> linkHolder;  // the connection that holds the link, if any
    bool enabled = true;
    std::map<std::uint16_t, int> requestCounts;  // per command code, for the counted faults
};

// Makes a changed state durable. Returns the problem when it could not; the change is then
// refused and the old value kept.
using StateSaver = std::function<std::optional<std::string>(const TerminalState&)>;

enum class NextStep {
    KeepOpen,
    CloseAfterReply,
    CloseWithoutReply,
    Stall,              // never answer; the connection stays open until something else ends it
    RestartAfterReply,  // close every connection, refuse new ones for a while, reload the state
};

struct HandledRequest {
    std::optional<protocol::Bytes> reply;  // nothing for CloseWithoutReply and Stall
    NextStep next = NextStep::KeepOpen;
    std::string logLine;              // the request and its outcome, e.g. "READ_OPTION X: OK"
    std::vector<std::string> events;  // link and enable changes it caused, in order
    bool linked = false;              // the connection holds the link after this request
};

// Answers one request that arrived on `connection`, updating `terminal`.
HandledRequest handleRequest(Terminal& terminal, ConnectionId connection,
                             const protocol::Frame& request, const StateSaver& save);

// Tells the terminal that `connection` is gone, however it ended. If it held the link, the link
// ends and the terminal is enabled again. Returns the events for the log.
std::vector<std::string> endConnection(Terminal& terminal, ConnectionId connection);

}  // namespace pairvane::emulator
