/*
 * Turns one request frame from a connection into the reply bytes, a log line and the link events
 * for the emulated terminal. answerRequest first applies the counted faults, then refuses every
 * command but HELLO from a connection without the link, then decodes the payload and visits the
 * decoded request with RequestAnswerer. Each handler returns an Answer and may change the shared
 * Terminal directly: its link holder, enabled flag and stored options. finish encodes that Answer.
 * handleRequest adds whether the connection holds the link afterwards, and endConnection releases
 * the link when a connection goes away.
 */
#include "emulator/request_handler.h"

#include "terminal_sdk/protocol/messages.h"

#include <cstdio>
#include <type_traits>
#include <utility>

namespace pairvane::emulator {
namespace {

using protocol::Command;
using protocol::Status;

// Log lines stay one line each whatever a peer sends.
std::string printable(std::string_view text) {
    // Each byte below 0x20 and DEL becomes four characters, so a newline 0x0A is logged as \x0A;
    // every other byte, including those of 0x80 and above, is copied unchanged, which is why
    // reserve only covers the unescaped length.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            // The longest output, a backslash, x and two hex digits plus the terminator, takes
            // five bytes of the eight.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    return '"' + printable(text) + '"';
}

// A code the protocol does not name is logged in hex, so an unknown code 4660 becomes "command
// 0x1234".
std::string commandText(std::uint16_t code) {
    const std::string_view name = protocol::commandName(code);
    if (!name.empty()) {
        return std::string(name);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    return std::string("command ") + hex;
}

// A default Answer is a plain OK with empty text that keeps the connection open, so `return {}` in
// a handler means acknowledged.
struct Answer {
    Status status = Status::Ok;
    std::string text;  // the OK reply's text or the reason of a refusal
    NextStep next = NextStep::KeepOpen;
    std::string detail;  // the request's arguments, for the log
    std::vector<std::string> events;
    std::optional<std::uint16_t> window;  // in the OK reply to a version-2 HELLO
};

// Detail, events and window stay empty; each operator() sets the detail afterwards, so refusals
// also log their arguments.
Answer refuse(Status status, std::string reason, NextStep next = NextStep::KeepOpen) {
    return {status, std::move(reason), next, {}, {}, {}};
}

HandledRequest finish(std::uint16_t command, std::uint32_t sequence, Answer answer) {
    HandledRequest outcome;
    const auto status = static_cast<std::uint16_t>(answer.status);
    // The window is encoded only when answerHello set it, that is for a HELLO of the pipelined
    // version.
    outcome.reply = protocol::encodeReply(command, sequence, {status, answer.text, answer.window});
    outcome.next = answer.next;
    outcome.logLine = commandText(command);
    if (!answer.detail.empty()) {
        outcome.logLine += ' ' + answer.detail;
    }
    outcome.logLine += ": ";
    outcome.logLine += protocol::statusName(status);
    // OK text is the reply's content, such as an option value, so only a refusal's reason reaches
    // the log, escaped.
    if (answer.status != Status::Ok && !answer.text.empty()) {
        outcome.logLine += " (" + printable(answer.text) + ')';
    }
    outcome.events = std::move(answer.events);
    return outcome;
}

// Visitor for std::visit with one operator() per request type. It holds references to the terminal
// and the saver, and lives only for the one request answerRequest is handling.
class RequestAnswerer {
public:
    RequestAnswerer(Terminal& terminal, ConnectionId connection, const StateSaver& save)
        : terminal_(terminal), connection_(connection), save_(save) {}

    Answer operator()(const protocol::HelloRequest& r) {
        Answer a = answerHello(r);
        a.detail = "from " + quoted(r.clientName);
        return a;
    }
    Answer operator()(const protocol::ByeRequest&) {
        // Only a link holder gets this far, so endConnection here always ends the link; the later
        // call when the connection finishes then finds nothing to do.
        Answer a;
        a.next = NextStep::CloseAfterReply;
        a.events = endConnection(terminal_, connection_);
        return a;
    }
    Answer operator()(const protocol::SetEnabledRequest& r) {
        Answer a = onThisTerminal(r.terminal, [&] {
            Answer ok;
            // Any nonzero byte enables; an event is only produced when the flag actually changes,
            // so a repeated request logs nothing more.
            const bool enable = r.enabled != 0;
            if (terminal_.enabled != enable) {
                terminal_.enabled = enable;
                ok.events.push_back(enable ? "terminal enabled" : "terminal disabled");
            }
            return ok;
        });
        a.detail = std::to_string(r.terminal) + ' ' + std::to_string(r.enabled);
        return a;
    }
    Answer operator()(const protocol::RestartRequest& r) {
        Answer a = onThisTerminal(r.terminal, [&] {
            if (terminal_.faults.refuseRestart) {
                // REJECTED, the refusal of a request the terminal understood but will not carry
                // out; a RESTART not answered OK restarts nothing, and the link stays.
                return refuse(Status::Rejected, "this terminal cannot restart now");
            }
            Answer ok;
            // The restart itself happens only after this OK reply is handed to the socket.
            ok.next = NextStep::RestartAfterReply;
            return ok;
        });
        a.detail = std::to_string(r.terminal);
        return a;
    }
    Answer operator()(const protocol::ReadInfoRequest& r) {
        Answer a = onThisTerminal(r.terminal, [&] { return readInfo(r.item); });
        a.detail = std::to_string(r.terminal) + " item " + std::to_string(r.item);
        return a;
    }
    Answer operator()(const protocol::ReadOptionRequest& r) {
        Answer a = onThisTerminal(r.terminal, [&] {
            const auto it = terminal_.state.options.find(r.name);
            // An option named in the missingOptions fault reads as NotFound even when it is
            // stored.
            if (it == terminal_.state.options.end() ||
                terminal_.faults.missingOptions.contains(r.name)) {
                return refuse(Status::NotFound, "unknown option");
            }
            return Answer{Status::Ok, it->second, NextStep::KeepOpen, {}, {}, {}};
        });
        a.detail = std::to_string(r.terminal) + ' ' + quoted(r.name);
        return a;
    }
    Answer operator()(const protocol::WriteOptionRequest& r) {
        Answer a = onThisTerminal(r.terminal, [&] { return writeOption(r.name, r.value); });
        a.detail = std::to_string(r.terminal) + ' ' + quoted(r.name) + " = " + quoted(r.value);
        return a;
    }

private:
    // A repeated HELLO from the connection that already holds the link passes both checks and gets
    // a plain OK without events.
    Answer answerHello(const protocol::HelloRequest& r) {
        // Every refusal of a HELLO closes the connection, so requests pipelined behind a refused
        // version-2 HELLO are never read, let alone carried out.
        if (r.version < protocol::kProtocolVersion || r.version > terminal_.protocolVersion) {
            return refuse(Status::UnsupportedVersion,
                          terminal_.protocolVersion == protocol::kProtocolVersion
                              ? std::string("version 1 only")
                              : "versions 1 to " + std::to_string(terminal_.protocolVersion),
                          NextStep::CloseAfterReply);
        }
        // With terminal number 1 held by connection 5, a HELLO from connection 6 is refused Busy
        // and its connection closed.
        if (terminal_.faults.busy ||
            (terminal_.linkHolder && *terminal_.linkHolder != connection_)) {
            return refuse(Status::Busy, "another connection holds the link",
                          NextStep::CloseAfterReply);
        }
        Answer ok;
        // Older clients get no window in their reply.
        if (r.version >= protocol::kPipelinedVersion) {
            ok.window = terminal_.window;
        }
        if (!terminal_.linkHolder) {
            terminal_.linkHolder = connection_;
            ok.events.push_back("link opened");
            if (!terminal_.enabled) {
                terminal_.enabled = true;
                ok.events.push_back("terminal enabled");
            }
        }
        return ok;
    }

    template <typename Action>
    Answer onThisTerminal(std::uint8_t number, Action action) {
        // Number 0 always matches; with terminal number 1, requests for 0 or 1 run the action and
        // one for 2 is refused, so a request for another terminal never changes anything here.
        if (number != 0 && number != terminal_.number) {
            return refuse(Status::WrongTerminal,
                          "this is terminal " + std::to_string(terminal_.number));
        }
        return action();
    }

    Answer readInfo(std::uint8_t item) {
        const TerminalIdentity& id = terminal_.state.identity;
        const std::string* text = nullptr;
        // An item value outside the enum matches no case and leaves text null, so it is answered
        // NotFound like one hidden by the missingInfo fault.
        switch (static_cast<protocol::InfoItem>(item)) {
            case protocol::InfoItem::FirmwareVersion:
                text = &id.firmwareVersion;
                break;
            case protocol::InfoItem::ProductName:
                text = &id.productName;
                break;
            case protocol::InfoItem::Vendor:
                text = &id.vendor;
                break;
            case protocol::InfoItem::SerialNumber:
                text = &id.serialNumber;
                break;
            case protocol::InfoItem::SdkVersion:
                text = &id.sdkVersion;
                break;
        }
        if (text == nullptr || terminal_.faults.missingInfo.contains(item)) {
            return refuse(Status::NotFound, "unknown item");
        }
        return {Status::Ok, *text, NextStep::KeepOpen, {}, {}, {}};
    }

    // The checks run in order: unknown name, the rejectedWrites fault, rejectionReason, then the
    // ignoredWrites fault, which answers OK without storing.
    Answer writeOption(const std::string& name, const std::string& value) {
        if (!isKnownOption(name)) {
            return refuse(Status::NotFound, "unknown option");
        }
        if (terminal_.faults.rejectedWrites.contains(name)) {
            return refuse(Status::Rejected, "this option cannot be written now");
        }
        if (auto reason = rejectionReason(name, value)) {
            return refuse(Status::Rejected, std::move(*reason));
        }
        if (terminal_.faults.ignoredWrites.contains(name)) {
            return {};  // acknowledged, and the old value stays
        }
        // The change is made on a copy so that a failed save leaves the terminal's state as it
        // was.
        TerminalState changed = terminal_.state;
        changed.options[name] = value;
        if (auto problem = save_(changed)) {
            return refuse(Status::Rejected, "cannot store the value: " + *problem);
        }
        terminal_.state = std::move(changed);
        return {};
    }

    Terminal& terminal_;
    ConnectionId connection_;
    const StateSaver& save_;
};

HandledRequest answerRequest(Terminal& terminal, ConnectionId connection,
                             const protocol::Frame& request, const StateSaver& save) {
    const std::uint16_t command = request.command;
    // Counting comes first, for every frame including ones later refused, and the counts are per
    // terminal across all connections: the third READ_INFO ever received has occurrence 3.
    const int occurrence = ++terminal.requestCounts[command];
    switch (terminal.faults.actionFor(command, occurrence)) {
        // Both faults produce no reply bytes and no events.
        case FaultAction::Drop:
            return {std::nullopt,
                    NextStep::CloseWithoutReply,
                    commandText(command) + " #" + std::to_string(occurrence) +
                        ": connection dropped without a reply (fault)",
                    {}};
        case FaultAction::Stall:
            return {std::nullopt,
                    NextStep::Stall,
                    commandText(command) + " #" + std::to_string(occurrence) +
                        ": left unanswered (fault)",
                    {}};
        case FaultAction::None:
            break;
    }

    const bool hasLink = terminal.linkHolder == connection;
    // An unknown code is told so even without a link; a known one is told to send HELLO first.
    if (command != static_cast<std::uint16_t>(Command::Hello) && !hasLink) {
        // Before HELLO the payload is not even looked at.
        if (!protocol::isKnownCommand(command)) {
            return finish(command, request.sequence,
                          refuse(Status::UnknownCommand, "unknown command"));
        }
        return finish(command, request.sequence, refuse(Status::NotReady, "send HELLO first"));
    }

    auto decoded = protocol::decodeRequest(command, request.payload);
    // Decoding yields either a request or a status; UnknownCommand means the code itself is
    // unknown, any other status a payload that does not fit.
    if (const auto* status = std::get_if<Status>(&decoded)) {
        const bool unknown = *status == Status::UnknownCommand;
        return finish(
            command, request.sequence,
            refuse(*status, unknown ? "unknown command" : "the payload does not fit the command"));
    }
    RequestAnswerer answerer(terminal, connection, save);
    return finish(command, request.sequence,
                  std::visit(answerer, std::get<protocol::Request>(decoded)));
}

}  // namespace

HandledRequest handleRequest(Terminal& terminal, ConnectionId connection,
                             const protocol::Frame& request, const StateSaver& save) {
    HandledRequest outcome = answerRequest(terminal, connection, request, save);
    // Read after the answer, so a HELLO that opens the link reports true and an accepted BYE
    // reports false.
    outcome.linked = terminal.linkHolder == connection;
    return outcome;
}

std::vector<std::string> endConnection(Terminal& terminal, ConnectionId connection) {
    std::vector<std::string> events;
    // A connection without the link changes nothing, which also makes a second call for the same
    // connection return no events.
    if (terminal.linkHolder != connection) {
        return events;
    }
    terminal.linkHolder.reset();
    events.push_back("link closed");
    if (!terminal.enabled) {
        // A terminal never stays disabled without a link.
        terminal.enabled = true;
        events.push_back("terminal enabled");
    }
    return events;
}

}  // namespace pairvane::emulator
