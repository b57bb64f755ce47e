#pragma once

// The terminal SDK over the network: one TCP connection to one terminal, speaking the terminal link
// protocol (docs/protocol.md) with blocking waits, so each operation returns once the terminal has
// answered or its time is up.
//
// A terminal that says "no", one that cannot be reached when opening, arguments that cannot be
// sent, and operations without a link are plain failures: kComFalse, with lastFailure() saying
// why. A link that breaks while open (dropped connection, late reply, a reply that breaks the
// protocol) is closed and raised as TTermSdkError naming the terminal's address and what happened.

#include "terminal_sdk/link_interrupt.h"
#include "terminal_sdk/pending_request.h"
#include "terminal_sdk/protocol/messages.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QDeadlineTimer>

namespace pairvane {

class TLinkConnection;

struct TLinkTimeLimits {
    std::chrono::milliseconds connectAndHello{3000};
    std::chrono::milliseconds reply{5000};
    std::chrono::milliseconds bye{1000};  // for the BYE to leave; its reply is not awaited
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

    // On a version-2 link the requests are pipelined, at most the terminal's window unanswered;
    // on a version-1 link they go one by one.
    void RunFlight(const std::vector<TTermOperation>& operations,
                   std::vector<TTermOutcome>& outcomes) override;
    // Says HELLO for version 2 with up to 16 of the requests right behind it; a terminal that
    // speaks only version 1 is asked again on a new connection within the same 3 seconds, and
    // the operations then go one by one.
    ComBool OpenNetworkLinkAndRun(const QString& address, int port,
                                  const std::vector<TTermOperation>& operations,
                                  std::vector<TTermOutcome>& outcomes, bool& opened) override;

    // The protocol version of the open link (1 or 2), 0 without one.
    int linkVersion() const noexcept { return link_ ? version_ : 0; }

    bool isLinkOpen() const noexcept { return link_ != nullptr; }
    // For a refused open, a sentence for the installer ("Nothing is listening on port 4370 there
    // (connection refused)."); for a refused operation, the terminal's answer ("REJECTED: value
    // must be 1 to 65535"); "no link to the terminal" when none is open.
    QString lastFailure() const override { return lastFailure_; }

    OpenFailure lastOpenFailure() const override { return lastOpenFailure_; }

    // Shuts the link's socket down from any thread; the operation waiting on it ends with the
    // link broken, and every later opening fails at once.
    void interrupt() noexcept override { interrupt_->interrupt(); }

private:
    // An operation as its request, or why it cannot be sent.
    using Prepared = std::variant<protocol::Request, QString>;
    Prepared prepare(const TTermOperation& operation) const;
    // Collects the replies of operations [begin, end) whose requests are already on the wire as
    // `pending`; the first reply is due by `firstDeadline`, each later one within the reply limit
    // of the one before.
    void receive(const std::vector<TTermOperation>& operations,
                 const std::vector<Prepared>& prepared, std::size_t begin, std::size_t end,
                 std::vector<TPendingRequest> pending, QDeadlineTimer firstDeadline,
                 std::vector<TTermOutcome>& outcomes);
    // Sends and collects operations [from, end) in flights of at most the window.
    void fly(const std::vector<TTermOperation>& operations, const std::vector<Prepared>& prepared,
             std::size_t from, std::vector<TTermOutcome>& outcomes);
    void noteLastOutcome(const std::vector<TTermOutcome>& outcomes);

    template <typename RequestT>
    std::optional<protocol::Reply> call(const RequestT& request);
    ComBool readInfo(int terminal, std::uint8_t item, QString& text);
    // The terminal number and option name as they go on the wire; nothing, with the failure
    // noted, when either cannot be sent.
    std::optional<std::pair<std::uint8_t, std::string>> optionTarget(int terminal,
                                                                     const QString& name);
    ComBool fail(const QString& why);

    TLinkTimeLimits limits_;
    std::shared_ptr<TLinkInterrupt> interrupt_ = std::make_shared<TLinkInterrupt>();
    std::unique_ptr<TLinkConnection> link_;  // set only while a link is open
    int version_ = 1;                        // of the open link
    std::size_t window_ = 1;                 // requests it may have unanswered
    QString lastFailure_;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
};

}  // namespace pairvane
