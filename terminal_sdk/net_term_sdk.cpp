/*
 * Opens one TCP link to a terminal and runs operations over it, either one at a time through
 * call() or as pipelined flights. OpenNetworkLinkAndRun checks the address and port and turns
 * every operation into a request or a reason it cannot be sent. It then says a version-2 HELLO
 * with requests right behind it, falls back to version 1 on a new connection when that version is
 * refused, and checks the window the terminal reports; receive() and fly() then collect the
 * replies and send the rest. Failures that leave the link usable set lastFailure_ and return
 * kComFalse. A broken link resets link_ and throws TTermSdkError, so link_, version_ and window_
 * describe an open link only while link_ is set.
 */
#include "terminal_sdk/net_term_sdk.h"

#include "terminal_sdk/ipv4_address.h"
#include "terminal_sdk/link_connection.h"
#include "terminal_sdk/protocol/text_codec.h"

#include <QDeadlineTimer>

namespace pairvane {

namespace {

using protocol::Command;
using Fault = TLinkConnection::Fault;

constexpr char kClientName[] = "pairvane";

// Formats a limit for messages as whole or fractional seconds, with the singular only for exactly
// one: 3000 ms gives "3 seconds", 1000 ms "1 second", 1500 ms "1.5 seconds".
QString seconds(std::chrono::milliseconds limit) {
    const double value = static_cast<double>(limit.count()) / 1000.0;
    return QStringLiteral("%1 %2").arg(value).arg(value == 1.0 ? QStringLiteral("second")
                                                               : QStringLiteral("seconds"));
}

QString nameOf(std::uint16_t command) {
    return QString::fromUtf8(protocol::commandName(command));
}

// Turns a link fault into a phrase naming the request it happened on, with the link's own detail
// where it has one; Fault::None gives an empty string. The phrase is used inside the open-failure
// sentences and in the TTermSdkError texts.
QString describe(const TLinkConnection::Result& outcome, const QString& name,
                 std::chrono::milliseconds limit) {
    switch (outcome.fault) {
        case Fault::None:
            break;
        case Fault::Refused:
        case Fault::NotConnected:
            return QStringLiteral("could not connect (%1)").arg(outcome.detail);
        case Fault::NoResources:
            return QStringLiteral("could not make a socket (%1)").arg(outcome.detail);
        case Fault::SendFailed:
            return QStringLiteral("could not send %1 (%2)").arg(name, outcome.detail);
        case Fault::Closed:
            return QStringLiteral("the connection broke during %1 (%2)").arg(name, outcome.detail);
        case Fault::TimedOut:
            return QStringLiteral("no reply to %1 within %2").arg(name, seconds(limit));
        case Fault::NotAFrame:
            return QStringLiteral("answered %1 with bytes that are not a reply frame: %2")
                .arg(name, outcome.detail);
        case Fault::WrongReply:
            return QStringLiteral("answered %1 with %2").arg(name, outcome.detail);
        case Fault::BadPayload:
            return QStringLiteral("answered %1 with a reply that breaks the protocol: %2")
                .arg(name, outcome.detail);
        case Fault::Unasked:
            return QStringLiteral("the terminal sent data unasked before %1").arg(name);
    }
    return {};
}

// The terminal's answer as the installer reads it: "REJECTED: value must be 1 to 65535", "BUSY".
QString statusText(const protocol::Reply& reply) {
    // A status without a name is shown by its number instead, e.g. "status 7".
    const auto name = protocol::statusName(reply.status);
    QString text =
        name.empty() ? QStringLiteral("status %1").arg(reply.status) : QString::fromUtf8(name);
    if (!reply.text.empty()) {
        text += QStringLiteral(": ") + QString::fromUtf8(reply.text);
    }
    return text;
}

// Why a link could not be opened, in a sentence for the installer; what the link saw in brackets.
QString openFailure(const TLinkConnection::Result& outcome, int port,
                    std::chrono::milliseconds limit) {
    // Only some cases below use the bracketed phrase; HELLO is named because an open fails during
    // the HELLO exchange.
    const QString seen = describe(outcome, QStringLiteral("HELLO"), limit);
    switch (outcome.fault) {
        case Fault::Refused:
            return QStringLiteral("Nothing is listening on port %1 there (connection refused).")
                .arg(port);
        case Fault::NotConnected:
            return QStringLiteral("The terminal could not be reached (%1).").arg(outcome.detail);
        case Fault::NoResources:
            return QStringLiteral(
                       "This program could not make a socket to try it (%1: out of "
                       "descriptors or memory).")
                .arg(outcome.detail);
        case Fault::SendFailed:
        case Fault::Closed:
            return QStringLiteral("The connection was lost before the terminal answered (%1).")
                .arg(seen);
        case Fault::TimedOut:
            return QStringLiteral("The terminal did not answer in time (%1).").arg(seen);
        case Fault::NotAFrame:
        case Fault::WrongReply:
        case Fault::BadPayload:
        case Fault::Unasked:
            return QStringLiteral("What answered there is not a terminal of this program (%1).")
                .arg(seen);
        case Fault::None:
            break;
    }
    return {};
}

// Reached only after the loop in OpenNetworkLinkAndRun ends on a status other than Ok, so
// UnsupportedVersion here means the terminal refused both version 2 and version 1.
QString refusedLink(const protocol::Reply& reply) {
    switch (static_cast<protocol::Status>(reply.status)) {
        case protocol::Status::Busy:
            return QStringLiteral("The terminal is linked to another program (%1).")
                .arg(statusText(reply));
        case protocol::Status::UnsupportedVersion:
            return QStringLiteral("The terminal speaks another version of the link protocol (%1).")
                .arg(statusText(reply));
        default:
            return QStringLiteral("The terminal refused the link (%1).").arg(statusText(reply));
    }
}

// Passes the QString's UTF-16 units straight to the codec; nothing comes back when utf16ToUtf8
// refuses the text, which callers report as a bad name or value.
std::optional<std::string> toWire(const QString& text) {
    return protocol::utf16ToUtf8(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

// Finds a request type's command code by wrapping a default-constructed one in protocol::Request,
// so RequestT must be default-constructible and one of that variant's alternatives.
template <typename RequestT>
std::uint16_t commandCode() {
    return static_cast<std::uint16_t>(protocol::commandOf(protocol::Request{RequestT{}}));
}

}  // namespace

TNetTermSdk::TNetTermSdk(TLinkTimeLimits limits) : limits_(limits) {}

// No BYE on the way out: the connection simply closes and the terminal sees it go at once.
TNetTermSdk::~TNetTermSdk() = default;

// Always returns kComFalse so callers can write "return fail(...)"; lastOpenFailure_ is left as it
// was.
ComBool TNetTermSdk::fail(const QString& why) {
    lastFailure_ = why;
    return kComFalse;
}

// The same open with no operations, so only the HELLO goes out; whether the link opened is told by
// the returned ComBool alone.
ComBool TNetTermSdk::OpenNetworkLink(const QString& address, int port) {
    std::vector<TTermOutcome> none;
    bool opened = false;
    return OpenNetworkLinkAndRun(address, port, {}, none, opened);
}

ComBool TNetTermSdk::OpenNetworkLinkAndRun(const QString& address, int port,
                                           const std::vector<TTermOperation>& operations,
                                           std::vector<TTermOutcome>& outcomes, bool& opened) {
    // Any link still open is closed first, with its BYE, and the outputs are reset, so an early
    // return leaves no outcomes and opened false.
    CloseLink();
    outcomes.clear();
    opened = false;
    // Records the kind of open failure alongside the sentence for the installer.
    const auto failOpen = [this](OpenFailure kind, const QString& why) {
        lastOpenFailure_ = kind;
        return fail(why);
    };
    const auto ip = Ipv4Address::parse(address);
    if (!ip) {
        return failOpen(
            OpenFailure::BadArguments,
            QStringLiteral("\"%1\" is not an IPv4 address of four numbers 0 to 255.").arg(address));
    }
    if (port < 1 || port > 65535) {
        return failOpen(OpenFailure::BadArguments,
                        QStringLiteral("Port %1 is not between 1 and 65535.").arg(port));
    }
    // Every operation is prepared up front; those that cannot be sent hold their reason and are
    // never put on the wire, but still get an outcome in order.
    std::vector<Prepared> prepared;
    for (const TTermOperation& operation : operations) {
        prepared.push_back(prepare(operation));
    }
    // Every version-2 terminal takes this many requests behind its HELLO before answering it.
    std::vector<protocol::Request> requests{
        protocol::HelloRequest{protocol::kPipelinedVersion, kClientName}};
    // Counts operations, not requests: it indexes the first operation not covered by the HELLO
    // flight, so skipped unsendable ones are counted too.
    std::size_t behindHello = 0;
    // The condition includes the HELLO, so at most kMinWindow requests ride behind it. With
    // kMinWindow 16 and 20 sendable operations, requests grows to 17 and behindHello stops at 16.
    while (behindHello < prepared.size() && requests.size() <= protocol::kMinWindow) {
        if (const auto* request = std::get_if<protocol::Request>(&prepared[behindHello])) {
            requests.push_back(*request);
        }
        ++behindHello;
    }

    // Both attempts, the version-1 one after a refusal of version 2, share the one budget.
    const QDeadlineTimer deadline(limits_.connectAndHello);
    std::vector<TPendingRequest> pending;
    protocol::Reply hello;
    std::unique_ptr<TLinkConnection> link;
    // Tries version 2 first. Any answer but UnsupportedVersion ends the loop and fixes version_; a
    // version-1 refusal with UnsupportedVersion leaves version_ unchanged and is reported as a
    // refusal below.
    for (const std::uint8_t version : {protocol::kPipelinedVersion, protocol::kProtocolVersion}) {
        if (version == protocol::kProtocolVersion) {
            // The terminal dropped what followed the refused HELLO: none of it took effect.
            requests = {protocol::HelloRequest{version, kClientName}};
        }
        // Each attempt gets a fresh connection; replacing `link` destroys the previous one.
        // interrupt_ is shared so interrupt() can shut this connection's socket from another
        // thread.
        link = std::make_unique<TLinkConnection>(*ip, static_cast<std::uint16_t>(port), interrupt_);
        // A connect failure ends the open at once; only running out of sockets or memory is told
        // apart from an unreachable terminal.
        if (const auto connected = link->connect(deadline); connected.fault != Fault::None) {
            return failOpen(connected.fault == Fault::NoResources ? OpenFailure::NoResources
                                                                  : OpenFailure::NoConnection,
                            openFailure(connected, port, limits_.connectAndHello));
        }
        // pending gets one entry per request sent, in order, with the HELLO's first.
        auto outcome = link->sendRequests(requests, deadline, pending);
        if (outcome.fault == Fault::None) {
            // Only the HELLO's reply is awaited here; the replies to the requests behind it are
            // collected by receive() once the link is accepted.
            outcome = link->awaitReply(pending.front(), deadline);
        }
        if (outcome.fault != Fault::None) {
            return failOpen(OpenFailure::NotATerminal,
                            openFailure(outcome, port, limits_.connectAndHello));
        }
        hello = std::move(*outcome.reply);
        if (hello.status != static_cast<std::uint16_t>(protocol::Status::UnsupportedVersion)) {
            version_ = version;
            break;
        }
    }
    // Busy is kept apart so callers can tell a terminal held by another program from one that
    // refused for any other reason.
    if (hello.status != static_cast<std::uint16_t>(protocol::Status::Ok)) {
        const bool busy = hello.status == static_cast<std::uint16_t>(protocol::Status::Busy);
        return failOpen(busy ? OpenFailure::Busy : OpenFailure::LinkRefused, refusedLink(hello));
    }
    // A version-1 reply must carry no window; a version-2 reply must carry one between kMinWindow
    // and kMaxWindow. The lower bound guarantees the up to kMinWindow requests already sent behind
    // the HELLO fit in it.
    const bool windowFits = version_ == protocol::kProtocolVersion
                                ? !hello.window.has_value()
                                : hello.window && *hello.window >= protocol::kMinWindow &&
                                      *hello.window <= protocol::kMaxWindow;
    if (!windowFits) {
        // Built as a BadPayload result so the installer gets the same "not a terminal of this
        // program" sentence as for any other reply that breaks the protocol.
        const TLinkConnection::Result broken{
            std::nullopt, Fault::BadPayload,
            hello.window ? QStringLiteral("a window of %1 requests").arg(*hello.window)
                         : QStringLiteral("no window")};
        return failOpen(OpenFailure::NotATerminal,
                        openFailure(broken, port, limits_.connectAndHello));
    }
    // link_ is set only once the HELLO is accepted; opened is true from here even if a later
    // operation breaks the link and throws.
    link_ = std::move(link);
    opened = true;
    window_ = version_ == protocol::kProtocolVersion ? 1 : *hello.window;
    lastFailure_.clear();
    lastOpenFailure_ = OpenFailure::None;
    // On version 1 only the HELLO was sent on this connection, so every operation still runs, one
    // by one, through the base class.
    if (version_ == protocol::kProtocolVersion) {
        link_->endFlight();
        TTermSdk::RunFlight(operations, outcomes);
        noteLastOutcome(outcomes);
        return kComTrue;
    }
    // Drops the HELLO's entry so pending lines up, in order, with the sendable operations in [0,
    // behindHello).
    pending.erase(pending.begin());
    receive(operations, prepared, 0, behindHello, std::move(pending), QDeadlineTimer(limits_.reply),
            outcomes);
    // Sends and collects the operations the HELLO flight did not cover, in flights of at most the
    // window.
    fly(operations, prepared, behindHello, outcomes);
    noteLastOutcome(outcomes);
    return kComTrue;
}

// Without a link or on a version-1 link the base class runs the operations; otherwise they are
// prepared and flown from the first.
void TNetTermSdk::RunFlight(const std::vector<TTermOperation>& operations,
                            std::vector<TTermOutcome>& outcomes) {
    outcomes.clear();
    if (!link_ || version_ == protocol::kProtocolVersion) {
        TTermSdk::RunFlight(operations, outcomes);
        noteLastOutcome(outcomes);
        return;
    }
    std::vector<Prepared> prepared;
    for (const TTermOperation& operation : operations) {
        prepared.push_back(prepare(operation));
    }
    fly(operations, prepared, 0, outcomes);
    noteLastOutcome(outcomes);
}

// lastFailure_ follows the last operation's failure text, which is empty when that one succeeded;
// an empty list leaves it as it was.
void TNetTermSdk::noteLastOutcome(const std::vector<TTermOutcome>& outcomes) {
    if (!outcomes.empty()) {
        lastFailure_ = outcomes.back().failure;
    }
}

// Each round gathers up to window_ sendable requests, sends them together and collects all their
// replies before the next round, so never more than window_ are unanswered. With window 4 and ten
// operations of which the third cannot be sent, the rounds cover operations 0 to 4, 5 to 8, and 9.
void TNetTermSdk::fly(const std::vector<TTermOperation>& operations,
                      const std::vector<Prepared>& prepared, std::size_t from,
                      std::vector<TTermOutcome>& outcomes) {
    while (from < operations.size()) {
        std::vector<protocol::Request> requests;
        std::size_t end = from;
        while (end < operations.size() && requests.size() < window_) {
            if (const auto* request = std::get_if<protocol::Request>(&prepared[end])) {
                requests.push_back(*request);
            }
            ++end;
        }
        std::vector<TPendingRequest> pending;
        // A round of only unsendable operations sends nothing; receive() then just records their
        // reasons.
        if (!requests.empty()) {
            // Taken before link_.reset(), which destroys the connection the address comes from.
            const QString address = link_->address().toString();
            const auto sent = link_->sendRequests(requests, QDeadlineTimer(limits_.reply), pending);
            if (sent.fault != Fault::None) {
                link_.reset();
                // A failed send names the round's first request, since none of the round is known
                // to have arrived.
                const auto first = static_cast<std::uint16_t>(protocol::commandOf(requests[0]));
                throw TTermSdkError(QStringLiteral("Terminal %1: %2; the link is closed.")
                                        .arg(address, describe(sent, nameOf(first), limits_.reply))
                                        .toStdString());
            }
        }
        receive(operations, prepared, from, end, std::move(pending), QDeadlineTimer(limits_.reply),
                outcomes);
        from = end;
    }
}

namespace {

// The request as an installer reads it in an error: the command and, for an option, its name.
QString requestLabel(const TTermOperation& operation, std::uint16_t command) {
    // The command's name, followed by the operation's name when it has one.
    const QString name = nameOf(command);
    return operation.name.isEmpty() ? name : QStringLiteral("%1 %2").arg(name, operation.name);
}

}  // namespace

// pending must hold exactly one entry per sendable operation in [begin, end), in the same order,
// because each such operation takes the next entry. Outcomes already pushed stay in `outcomes`
// when a broken link throws.
void TNetTermSdk::receive(const std::vector<TTermOperation>& operations,
                          const std::vector<Prepared>& prepared, std::size_t begin, std::size_t end,
                          std::vector<TPendingRequest> pending, QDeadlineTimer firstDeadline,
                          std::vector<TTermOutcome>& outcomes) {
    std::size_t next = 0;
    QDeadlineTimer deadline = firstDeadline;
    for (std::size_t i = begin; i < end; ++i) {
        if (const auto* why = std::get_if<QString>(&prepared[i])) {
            outcomes.push_back({kComFalse, {}, *why});
            continue;
        }
        // Replies are awaited in the order the requests were sent.
        const TPendingRequest& request = pending[next++];
        const auto got = link_->awaitReply(request, deadline);
        if (got.fault != Fault::None) {
            // Every request from this one on is left unanswered; the first is the one to name.
            const QString address = link_->address().toString();
            link_.reset();
            throw TTermSdkError(
                QStringLiteral("Terminal %1: %2; the link is closed.")
                    .arg(address,
                         describe(got, requestLabel(operations[i], request.command), limits_.reply))
                    .toStdString());
        }
        // Every request was sent before this reply came, so the next reply's time starts now.
        deadline = QDeadlineTimer(limits_.reply);
        TTermOutcome outcome;
        // Only Ok counts as success and carries the reply's text; any other status becomes a
        // failure with the terminal's answer.
        if (got.reply->status == static_cast<std::uint16_t>(protocol::Status::Ok)) {
            outcome.ok = kComTrue;
            outcome.text = QString::fromUtf8(got.reply->text);
        } else {
            outcome.failure = statusText(*got.reply);
        }
        outcomes.push_back(std::move(outcome));
    }
    // Marks the flight finished once every reply is in; after a throw link_ is already gone and
    // this is not reached.
    link_->endFlight();
}

void TNetTermSdk::CloseLink() {
    // Closing without an open link does nothing, so CloseLink can be called at any time.
    if (!link_) {
        return;
    }
    // Taken out first so the link counts as closed whatever happens to the BYE. Its reply is not
    // awaited: the terminal ends the link on the BYE, or on the close right behind it.
    const auto link = std::move(link_);
    // The BYE gets its own short limit to leave; the connection is destroyed when `link` goes out
    // of scope.
    link->sendLastAndClose(protocol::ByeRequest{}, QDeadlineTimer(limits_.bye));
}

// Sends one request and waits for its reply. With no link, or fields that cannot be encoded, it
// fails without touching the link; a fault closes the link and throws; a non-Ok status fails with
// the terminal's answer. Only an Ok reply clears lastFailure_ and is returned.
template <typename RequestT>
std::optional<protocol::Reply> TNetTermSdk::call(const RequestT& request) {
    const std::uint16_t command = commandCode<RequestT>();
    if (!link_) {
        fail(QStringLiteral("no link to the terminal"));
        return std::nullopt;
    }
    const QString address = link_->address().toString();
    const auto outcome = link_->exchange(request, QDeadlineTimer(limits_.reply));
    // exchange gives nothing when the request cannot be encoded; nothing was sent, so the link
    // stays open.
    if (!outcome) {
        fail(QStringLiteral("Terminal %1: %2 not sent: its fields break the protocol's rules")
                 .arg(address, nameOf(command)));
        return std::nullopt;
    }
    if (outcome->fault != Fault::None) {
        link_.reset();
        throw TTermSdkError(QStringLiteral("Terminal %1: %2; the link is closed.")
                                .arg(address, describe(*outcome, nameOf(command), limits_.reply))
                                .toStdString());
    }
    // The link is dropped even when the terminal refuses the restart, so the caller must open a
    // new link afterwards.
    if (command == commandCode<protocol::RestartRequest>()) {
        link_.reset();  // whatever the answer, a restart request ends the link
    }
    if (outcome->reply->status != static_cast<std::uint16_t>(protocol::Status::Ok)) {
        fail(statusText(*outcome->reply));
        return std::nullopt;
    }
    lastFailure_.clear();
    return outcome->reply;
}

namespace {

// Terminal numbers go on the wire as one byte, so only 0 to 255 are accepted.
std::optional<std::uint8_t> terminalNumber(int terminal) {
    if (terminal < 0 || terminal > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(terminal);
}

QString outOfRange(int terminal) {
    return QStringLiteral("terminal number %1 is not between 0 and 255").arg(terminal);
}

QString badValue(const QString& name) {
    return QStringLiteral(
               "the value for %1 holds U+0000, a lone surrogate or over 1024 bytes as "
               "UTF-8")
        .arg(name);
}

QString badName(const QString& name) {
    return QStringLiteral("option name \"%1\" is not 1 to 64 printable ASCII characters").arg(name);
}

}  // namespace

// Applies the same checks as the single calls, but returns the reason instead of failing, so one
// bad operation does not stop the flight.
TNetTermSdk::Prepared TNetTermSdk::prepare(const TTermOperation& operation) const {
    using Kind = TTermOperation::Kind;
    const auto number = terminalNumber(operation.terminal);
    const auto info = [&](protocol::InfoItem item, std::uint8_t n) -> Prepared {
        return protocol::Request{protocol::ReadInfoRequest{n, static_cast<std::uint8_t>(item)}};
    };
    switch (operation.kind) {
        // Vendor and SDK version are read from terminal 0 before the range check, so these two
        // succeed whatever terminal number the operation holds.
        case Kind::ReadVendor:
            return info(protocol::InfoItem::Vendor, 0);
        case Kind::ReadSdkVersion:
            return info(protocol::InfoItem::SdkVersion, 0);
        default:
            break;
    }
    if (!number) {
        return outOfRange(operation.terminal);
    }
    switch (operation.kind) {
        case Kind::SetTerminalEnabled:
            return protocol::Request{
                protocol::SetEnabledRequest{*number, std::uint8_t(isTrue(operation.enabled))}};
        case Kind::ReadFirmwareVersion:
            return info(protocol::InfoItem::FirmwareVersion, *number);
        case Kind::ReadProductName:
            return info(protocol::InfoItem::ProductName, *number);
        case Kind::ReadSerialNumber:
            return info(protocol::InfoItem::SerialNumber, *number);
        case Kind::ReadVendor:
        case Kind::ReadSdkVersion:
        case Kind::ReadOption:
        // The option kinds fall through to the name check; ReadOption needs only the name,
        // WriteOption also the value.
        case Kind::WriteOption:
            break;
    }
    auto name = toWire(operation.name);
    if (!name || !protocol::isValidOptionName(*name)) {
        return badName(operation.name);
    }
    if (operation.kind == Kind::ReadOption) {
        return protocol::Request{protocol::ReadOptionRequest{*number, std::move(*name)}};
    }
    auto value = toWire(operation.value);
    if (!value || !protocol::isValidText(*value)) {
        // The error names the option, not the value, so a long or binary value is not repeated
        // into the message.
        return badValue(operation.name);
    }
    return protocol::Request{
        protocol::WriteOptionRequest{*number, std::move(*name), std::move(*value)}};
}

ComBool TNetTermSdk::SetTerminalEnabled(int terminal, ComBool enabled) {
    const auto number = terminalNumber(terminal);
    if (!number) {
        return fail(outOfRange(terminal));
    }
    // The flag goes on the wire as 1 or 0 whatever value the ComBool holds for true.
    const std::uint8_t flag = isTrue(enabled) ? 1 : 0;
    return toComBool(call(protocol::SetEnabledRequest{*number, flag}).has_value());
}

ComBool TNetTermSdk::RestartTerminal(int terminal) {
    const auto number = terminalNumber(terminal);
    if (!number) {
        return fail(outOfRange(terminal));
    }
    // Closes the link on any answer; see call().
    return toComBool(call(protocol::RestartRequest{*number}).has_value());
}

ComBool TNetTermSdk::readInfo(int terminal, std::uint8_t item, QString& text) {
    // Cleared first so any failure leaves the output empty.
    text.clear();
    const auto number = terminalNumber(terminal);
    if (!number) {
        return fail(outOfRange(terminal));
    }
    const auto reply = call(protocol::ReadInfoRequest{*number, item});
    if (!reply) {
        return kComFalse;
    }
    text = QString::fromUtf8(reply->text);
    return kComTrue;
}

ComBool TNetTermSdk::ReadFirmwareVersion(int terminal, QString& text) {
    return readInfo(terminal, static_cast<std::uint8_t>(protocol::InfoItem::FirmwareVersion), text);
}

ComBool TNetTermSdk::ReadProductName(int terminal, QString& text) {
    return readInfo(terminal, static_cast<std::uint8_t>(protocol::InfoItem::ProductName), text);
}

ComBool TNetTermSdk::ReadVendor(QString& text) {
    // Vendor and SDK version are not tied to a terminal and are always asked of number 0.
    return readInfo(0, static_cast<std::uint8_t>(protocol::InfoItem::Vendor), text);
}

ComBool TNetTermSdk::ReadSerialNumber(int terminal, QString& text) {
    return readInfo(terminal, static_cast<std::uint8_t>(protocol::InfoItem::SerialNumber), text);
}

ComBool TNetTermSdk::ReadSdkVersion(QString& text) {
    return readInfo(0, static_cast<std::uint8_t>(protocol::InfoItem::SdkVersion), text);
}

// Checks the terminal number before the option name, so an out-of-range number is the failure
// reported when both are bad.
std::optional<std::pair<std::uint8_t, std::string>> TNetTermSdk::optionTarget(int terminal,
                                                                              const QString& name) {
    const auto number = terminalNumber(terminal);
    if (!number) {
        fail(outOfRange(terminal));
        return std::nullopt;
    }
    auto wireName = toWire(name);
    if (!wireName || !protocol::isValidOptionName(*wireName)) {
        fail(badName(name));
        return std::nullopt;
    }
    return std::pair{*number, std::move(*wireName)};
}

ComBool TNetTermSdk::ReadOption(int terminal, const QString& name, QString& value) {
    // Cleared first so any failure leaves the output empty.
    value.clear();
    auto target = optionTarget(terminal, name);
    if (!target) {
        return kComFalse;
    }
    const auto reply = call(protocol::ReadOptionRequest{target->first, std::move(target->second)});
    if (!reply) {
        return kComFalse;
    }
    value = QString::fromUtf8(reply->text);
    return kComTrue;
}

ComBool TNetTermSdk::WriteOption(int terminal, const QString& name, const QString& value) {
    auto target = optionTarget(terminal, name);
    if (!target) {
        return kComFalse;
    }
    auto wireValue = toWire(value);
    // The value is checked only after the terminal number and name pass, and nothing is sent when
    // it fails.
    if (!wireValue || !protocol::isValidText(*wireValue)) {
        return fail(badValue(name));
    }
    return toComBool(call(protocol::WriteOptionRequest{target->first, std::move(target->second),
                                                       std::move(*wireValue)})
                         .has_value());
}

}  // namespace pairvane
