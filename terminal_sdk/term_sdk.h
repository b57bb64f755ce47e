#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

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

    // Why the last operation failed plainly, in words for an installer (e.g. "REJECTED: value
    // must be 1 to 65535", "no link to the terminal"); empty after a success.
    virtual QString lastFailure() const = 0;
};

}  // namespace pairvane
