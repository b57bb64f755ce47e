#include "net_term_sdk.h"

#include "ipv4_address.h"
#include "link_connection.h"
#include "protocol/text_codec.h"

#include <QDeadlineTimer>

namespace pairvane {

namespace {

using protocol::Command;
using Fault = TLinkConnection::Fault;

constexpr char kClientName[] = "pairvane";

QString seconds(std::chrono::milliseconds limit) {
    const double value = static_cast<double>(limit.count()) / 1000.0;
    return QStringLiteral("%1 %2").arg(value).arg(value == 1.0 ? "second" : "seconds");
}

QString nameOf(std::uint16_t command) {
    return QString::fromUtf8(protocol::commandName(command));
}

QString describe(const TLinkConnection::Outcome& outcome, std::uint16_t command,
                 std::chrono::milliseconds limit) {
    const QString name = nameOf(command);
    switch (outcome.fault) {
        case Fault::None:
            break;
        case Fault::Refused:
        case Fault::NotConnected:
            return QStringLiteral("could not connect (%1)").arg(outcome.detail);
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
    const auto name = protocol::statusName(reply.status);
    QString text =
        name.empty() ? QStringLiteral("status %1").arg(reply.status) : QString::fromUtf8(name);
    if (!reply.text.empty()) {
        text += QStringLiteral(": ") + QString::fromUtf8(reply.text);
    }
    return text;
}

// Why a link could not be opened, in a sentence for the installer; what the link saw in brackets.
QString openFailure(const TLinkConnection::Outcome& outcome, int port,
                    std::chrono::milliseconds limit) {
    const QString seen = describe(outcome, static_cast<std::uint16_t>(Command::Hello), limit);
    switch (outcome.fault) {
        case Fault::Refused:
            return QStringLiteral("Nothing is listening on port %1 there (connection refused).")
                .arg(port);
        case Fault::NotConnected:
            return QStringLiteral("The terminal could not be reached (%1).").arg(outcome.detail);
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

std::optional<std::string> toWire(const QString& text) {
    return protocol::utf16ToUtf8(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

template <typename RequestT>
std::uint16_t commandCode() {
    return static_cast<std::uint16_t>(protocol::commandOf(protocol::Request{RequestT{}}));
}

}  // namespace

TNetTermSdk::TNetTermSdk(TLinkTimeLimits limits) : limits_(limits) {}

// No BYE on the way out: the connection simply closes and the terminal sees it go at once.
TNetTermSdk::~TNetTermSdk() = default;

ComBool TNetTermSdk::fail(const QString& why) {
    lastFailure_ = why;
    return kComFalse;
}

ComBool TNetTermSdk::OpenNetworkLink(const QString& address, int port) {
    CloseLink();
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
    const QDeadlineTimer deadline(limits_.connectAndHello);
    auto link = std::make_unique<TLinkConnection>(*ip, static_cast<std::uint16_t>(port));
    if (const auto connected = link->connect(deadline); connected.fault != Fault::None) {
        return failOpen(OpenFailure::NoConnection,
                        openFailure(connected, port, limits_.connectAndHello));
    }
    const auto reply =
        link->exchange(protocol::HelloRequest{protocol::kProtocolVersion, kClientName}, deadline);
    if (!reply) {
        return failOpen(OpenFailure::BadArguments, QStringLiteral("HELLO could not be encoded."));
    }
    if (reply->fault != Fault::None) {
        return failOpen(OpenFailure::NotATerminal,
                        openFailure(*reply, port, limits_.connectAndHello));
    }
    if (reply->reply->status != static_cast<std::uint16_t>(protocol::Status::Ok)) {
        const bool busy =
            reply->reply->status == static_cast<std::uint16_t>(protocol::Status::Busy);
        return failOpen(busy ? OpenFailure::Busy : OpenFailure::LinkRefused,
                        refusedLink(*reply->reply));
    }
    link_ = std::move(link);
    lastFailure_.clear();
    lastOpenFailure_ = OpenFailure::None;
    return kComTrue;
}

void TNetTermSdk::CloseLink() {
    if (!link_) {
        return;
    }
    // Taken out first so the link counts as closed whatever happens to the BYE.
    const auto link = std::move(link_);
    link->exchange(protocol::ByeRequest{}, QDeadlineTimer(limits_.bye));
}

template <typename RequestT>
std::optional<protocol::Reply> TNetTermSdk::call(const RequestT& request) {
    const std::uint16_t command = commandCode<RequestT>();
    if (!link_) {
        fail(QStringLiteral("no link to the terminal"));
        return std::nullopt;
    }
    const QString address = link_->address().toString();
    const auto outcome = link_->exchange(request, QDeadlineTimer(limits_.reply));
    if (!outcome) {
        fail(QStringLiteral("Terminal %1: %2 not sent: its fields break the protocol's rules")
                 .arg(address, nameOf(command)));
        return std::nullopt;
    }
    if (outcome->fault != Fault::None) {
        link_.reset();
        throw TTermSdkError(QStringLiteral("Terminal %1: %2; the link is closed.")
                                .arg(address, describe(*outcome, command, limits_.reply))
                                .toStdString());
    }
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

std::optional<std::uint8_t> terminalNumber(int terminal) {
    if (terminal < 0 || terminal > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(terminal);
}

QString outOfRange(int terminal) {
    return QStringLiteral("terminal number %1 is not between 0 and 255").arg(terminal);
}

QString badName(const QString& name) {
    return QStringLiteral("option name \"%1\" is not 1 to 64 printable ASCII characters").arg(name);
}

}  // namespace

ComBool TNetTermSdk::SetTerminalEnabled(int terminal, ComBool enabled) {
    const auto number = terminalNumber(terminal);
    if (!number) {
        return fail(outOfRange(terminal));
    }
    const std::uint8_t flag = isTrue(enabled) ? 1 : 0;
    return toComBool(call(protocol::SetEnabledRequest{*number, flag}).has_value());
}

ComBool TNetTermSdk::RestartTerminal(int terminal) {
    const auto number = terminalNumber(terminal);
    if (!number) {
        return fail(outOfRange(terminal));
    }
    return toComBool(call(protocol::RestartRequest{*number}).has_value());
}

ComBool TNetTermSdk::readInfo(int terminal, std::uint8_t item, QString& text) {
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
    return readInfo(0, static_cast<std::uint8_t>(protocol::InfoItem::Vendor), text);
}

ComBool TNetTermSdk::ReadSerialNumber(int terminal, QString& text) {
    return readInfo(terminal, static_cast<std::uint8_t>(protocol::InfoItem::SerialNumber), text);
}

ComBool TNetTermSdk::ReadSdkVersion(QString& text) {
    return readInfo(0, static_cast<std::uint8_t>(protocol::InfoItem::SdkVersion), text);
}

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
    if (!wireValue || !protocol::isValidText(*wireValue)) {
        return fail(QStringLiteral("the value for %1 holds U+0000, a lone surrogate or over 1024 "
                                   "bytes as UTF-8")
                        .arg(name));
    }
    return toComBool(call(protocol::WriteOptionRequest{target->first, std::move(target->second),
                                                       std::move(*wireValue)})
                         .has_value());
}

}  // namespace pairvane
