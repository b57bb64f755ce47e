/*
 * Turns a flight of TTermOperation values into calls of this SDK's own virtual operations, and
 * opens a link before running one. runOne picks the virtual call by the operation's kind and
 * gathers its flag, text and failure into one outcome; the base RunFlight calls runOne for each
 * operation in order, and OpenNetworkLinkAndRun opens first and then runs the flight through
 * RunFlight, so a subclass that overrides RunFlight is used by both.
 */
#include "terminal_sdk/term_sdk.h"

namespace pairvane {

TTermOutcome TTermSdk::runOne(const TTermOperation& operation) {
    using Kind = TTermOperation::Kind;
    TTermOutcome outcome;
    const int n = operation.terminal;
    switch (operation.kind) {
        case Kind::SetTerminalEnabled:
            outcome.ok = SetTerminalEnabled(n, operation.enabled);
            break;
        case Kind::ReadFirmwareVersion:
            outcome.ok = ReadFirmwareVersion(n, outcome.text);
            break;
        case Kind::ReadProductName:
            outcome.ok = ReadProductName(n, outcome.text);
            break;
        case Kind::ReadVendor:
            outcome.ok = ReadVendor(outcome.text);
            break;
        case Kind::ReadSerialNumber:
            outcome.ok = ReadSerialNumber(n, outcome.text);
            break;
        case Kind::ReadSdkVersion:
            outcome.ok = ReadSdkVersion(outcome.text);
            break;
        case Kind::ReadOption:
            outcome.ok = ReadOption(n, operation.name, outcome.text);
            break;
        case Kind::WriteOption:
            outcome.ok = WriteOption(n, operation.name, operation.value);
            break;
    }
    // The failure is copied only on a plain refusal, so a successful outcome always carries an
    // empty failure text.
    if (!isTrue(outcome.ok)) {
        outcome.failure = lastFailure();
    }
    return outcome;
}

// Without pipelining a flight is its operations one by one; an error raised by one leaves the
// outcomes of those before it.
void TTermSdk::RunFlight(const std::vector<TTermOperation>& operations,
                         std::vector<TTermOutcome>& outcomes) {
    // Cleared first so outcomes lines up index for index with operations; if runOne raises, the
    // loop ends and outcomes holds only the ones answered before it.
    outcomes.clear();
    for (const TTermOperation& operation : operations) {
        outcomes.push_back(runOne(operation));
    }
}

ComBool TTermSdk::OpenNetworkLinkAndRun(const QString& address, int port,
                                        const std::vector<TTermOperation>& operations,
                                        std::vector<TTermOutcome>& outcomes, bool& opened) {
    outcomes.clear();
    // Reset before opening so that an error raised by OpenNetworkLink itself leaves opened false
    // for the caller.
    opened = false;
    if (!isTrue(OpenNetworkLink(address, port))) {
        return kComFalse;
    }
    // Set before the flight so an error raised inside RunFlight still tells the caller the link
    // had opened.
    opened = true;
    RunFlight(operations, outcomes);
    return kComTrue;
}

}  // namespace pairvane
