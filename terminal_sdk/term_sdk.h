#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pairvane {

// A 16-bit COM-style boolean: false is 0, true is -1. Callers treat any non-zero value as true,
// because terminals and older SDK builds are known to answer 1.
using ComBool = std::int16_t;
inline constexpr ComBool kComFalse = 0;
inline constexpr ComBool kComTrue = -1;
constexpr bool isTrue(ComBool flag) noexcept {
    return flag != 0;
}
constexpr ComBool toComBool(bool value) noexcept {
    return value ? kComTrue : kComFalse;
}

// Raised when the link itself fails (connection dropped, reply time-out, a reply that breaks the
// protocol). The message names the terminal's address and what happened, ready to show a person.
// A terminal that simply says "no" is not an error: the operation returns false.
class TTermSdkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One operation of a flight: a read, a write or a SET_ENABLED, with the arguments its operation in
// TTermSdk takes. RESTART and closing end a link, so they never travel in a flight.
struct TTermOperation {
    enum class Kind {
        SetTerminalEnabled,
        ReadFirmwareVersion,
        ReadProductName,
        ReadVendor,
        ReadSerialNumber,
        ReadSdkVersion,
        ReadOption,
        WriteOption,
    };
    Kind kind = Kind::ReadVendor;
    int terminal = 0;
    QString name;   // the option of ReadOption and WriteOption
    QString value;  // the value WriteOption writes
    ComBool enabled = kComTrue;

    static TTermOperation setEnabled(int terminal, ComBool enabled) {
        return {Kind::SetTerminalEnabled, terminal, {}, {}, enabled};
    }
    static TTermOperation read(Kind kind, int terminal) {
        return {kind, terminal, {}, {}, kComTrue};
    }
    static TTermOperation readOption(int terminal, QString name) {
        return {Kind::ReadOption, terminal, std::move(name), {}, kComTrue};
    }
    static TTermOperation writeOption(int terminal, QString name, QString value) {
        return {Kind::WriteOption, terminal, std::move(name), std::move(value), kComTrue};
    }
};

// What one operation of a flight gave: what its own call would have returned.
struct TTermOutcome {
    ComBool ok = kComFalse;
    QString text;     // the text of a read that succeeded
    QString failure;  // lastFailure() of a plain failure
};

// The terminal SDK as the program sees it: one link to one terminal at a time. Every operation is
// synchronous. Out texts are emptied before the call; in/out texts are passed as they come.
class TTermSdk {
public:
    virtual ~TTermSdk() = default;

    virtual ComBool OpenNetworkLink(const QString& address, int port) = 0;
    virtual void CloseLink() = 0;
    virtual ComBool SetTerminalEnabled(int terminal, ComBool enabled) = 0;
    virtual ComBool RestartTerminal(int terminal) = 0;

    virtual ComBool ReadFirmwareVersion(int terminal, QString& text) = 0;
    virtual ComBool ReadProductName(int terminal, QString& text) = 0;
    virtual ComBool ReadVendor(QString& text) = 0;
    virtual ComBool ReadSerialNumber(int terminal, QString& text) = 0;
    virtual ComBool ReadSdkVersion(QString& text) = 0;

    virtual ComBool ReadOption(int terminal, const QString& name, QString& value) = 0;
    virtual ComBool WriteOption(int terminal, const QString& name, const QString& value) = 0;

    // Makes the operations as one flight: where the link allows, every request is sent before the
    // first reply is awaited, so the flight costs about one round trip; otherwise they are made
    // one by one. Each is handled on its own, as its own call would be: a refused one stops
    // nothing after it. `outcomes` gets one entry per operation answered, in order, as it is
    // answered. A broken link is raised once, as TTermSdkError naming the first operation left
    // unanswered; `outcomes` then holds the ones answered before it. lastFailure() afterwards is
    // the last outcome's.
    virtual void RunFlight(const std::vector<TTermOperation>& operations,
                           std::vector<TTermOutcome>& outcomes);

    // OpenNetworkLink, then the operations as a flight sent right behind the opening where the
    // link allows (so connect and reads cost about two round trips). kComFalse when the link did
    // not open, with lastFailure() saying why: then no operation took effect and `outcomes` is
    // empty. Otherwise as RunFlight. `opened` tells, even when an error is raised, whether the
    // link had opened: an error raised before that ends the action before anything is shown.
    virtual ComBool OpenNetworkLinkAndRun(const QString& address, int port,
                                          const std::vector<TTermOperation>& operations,
                                          std::vector<TTermOutcome>& outcomes, bool& opened);

    // Why the last operation failed plainly, in words for an installer (e.g. "REJECTED: value
    // must be 1 to 65535", "no link to the terminal"); empty after a success.
    virtual QString lastFailure() const = 0;

    // What kind of failure the last opening was, for callers that sort terminals by it (a site's
    // discovery and results) rather than show its words.
    enum class OpenFailure {
        None,          // the link opened
        BadArguments,  // nothing was sent: the address or port cannot be dialled
        NoConnection,  // nothing took the TCP connection (refused, unreachable, no answer)
        NotATerminal,  // something took it but did not answer HELLO as a terminal does
        Busy,          // a terminal that holds a link with another program
        LinkRefused,   // a terminal that refused the link for another reason
        NoResources,   // nothing was sent: this program could not make a socket (out of
                       // descriptors or memory), which says nothing about the terminal
    };
    virtual OpenFailure lastOpenFailure() const = 0;

    // From any thread: drops the link at once, without a word to the terminal (which enables
    // itself again when its link ends), and makes every later operation fail at once. For a
    // program that is closing while an operation waits on a slow terminal.
    virtual void interrupt() noexcept {}

protected:
    // One operation through its own call of the table above.
    TTermOutcome runOne(const TTermOperation& operation);
};

}  // namespace pairvane
