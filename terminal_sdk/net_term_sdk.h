#pragma once

// The terminal SDK over the network: one TCP connection to one terminal, speaking the terminal link
// protocol (docs/protocol.md) with blocking waits, so each operation returns once the terminal has
// answered or its time is up.
//
// A terminal that says "no", one that cannot be reached when opening, arguments that cannot be
// sent, and operations without a link are plain failures: kComFalse, with lastFailure() saying
// why. A link that breaks while open (dropped connection, late reply, a reply that breaks the
// protocol) is closed and raised as TTermSdkError naming the terminal's address and what happened.

#include "term_sdk.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pairvane {

namespace protocol {
struct Reply;
}
class TLinkConnection;

struct TLinkTimeLimits {
    std::chrono::milliseconds connectAndHello{3000};
    std::chrono::milliseconds reply{5000};
    std::chrono::milliseconds bye{1000};
};

class TNetTermSdk final : public TTermSdk {
public:
    // The defaults are the protocol's limits; others are only for benchmarks.
    explicit TNetTermSdk(TLinkTimeLimits limits = {});
    ~TNetTermSdk() override;  // drops the connection without a word to the terminal

    TNetTermSdk(const TNetTermSdk&) = delete;
    TNetTermSdk& operator=(const TNetTermSdk&) = delete;

    ComBool OpenNetworkLink(const QString& address, int port) override;
    void CloseLink() override;
    ComBool SetTerminalEnabled(int terminal, ComBool enabled) override;
    ComBool RestartTerminal(int terminal) override;

    ComBool ReadFirmwareVersion(int terminal, QString& text) override;
    ComBool ReadProductName(int terminal, QString& text) override;
    ComBool ReadVendor(QString& text) override;
    ComBool ReadSerialNumber(int terminal, QString& text) override;
    ComBool ReadSdkVersion(QString& text) override;

    ComBool ReadOption(int terminal, const QString& name, QString& value) override;
    ComBool WriteOption(int terminal, const QString& name, const QString& value) override;

    bool isLinkOpen() const noexcept { return link_ != nullptr; }
    // For a refused open, a sentence for the installer ("Nothing is listening on port 4370 there
    // (connection refused)."); for a refused operation, the terminal's answer ("REJECTED: value
    // must be 1 to 65535"); "no link to the terminal" when none is open.
    QString lastFailure() const override { return lastFailure_; }

    // What kind of failure the last OpenNetworkLink was, for callers that sort addresses by it
    // (a site's discovery and results) rather than show its words.
    enum class OpenFailure {
        None,          // the link opened
        BadArguments,  // nothing was sent: the address or port cannot be dialled
        NoConnection,  // nothing took the TCP connection (refused, unreachable, no answer)
        NotATerminal,  // something took it but did not answer HELLO as a terminal does
        Busy,          // a terminal that holds a link with another program
        LinkRefused,   // a terminal that refused the link for another reason
    };
    OpenFailure lastOpenFailure() const noexcept { return lastOpenFailure_; }

private:
    template <typename RequestT>
    std::optional<protocol::Reply> call(const RequestT& request);
    ComBool readInfo(int terminal, std::uint8_t item, QString& text);
    // The terminal number and option name as they go on the wire; nothing, with the failure
    // noted, when either cannot be sent.
    std::optional<std::pair<std::uint8_t, std::string>> optionTarget(int terminal,
                                                                     const QString& name);
    ComBool fail(const QString& why);

    TLinkTimeLimits limits_;
    std::unique_ptr<TLinkConnection> link_;  // set only while a link is open
    QString lastFailure_;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
};

}  // namespace pairvane
