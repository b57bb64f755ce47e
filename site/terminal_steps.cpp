/*
 * Carries out the blocking work on one terminal over a TNetTermSdk link of its own. planTerminal
 * reads the options and compares them. applyTerminal reads, saves a backup, disables, writes,
 * enables again and reads back. discoverTerminal probes an address for a terminal's identity.
 * Reads go as flights of TTermOperation right behind the opening of the link, and optionReads and
 * optionsRead pair each outcome with its option by position. planTerminal and applyTerminal turn a
 * TTermSdkError into a LinkError result, and applyTerminal enables again, on each path after the
 * disable, a terminal it disabled.
 */
#include "site/terminal_steps.h"

#include "configuration/phase_dispatch.h"
#include "terminal_sdk/protocol/protocol.h"

#include <QDeadlineTimer>
#include <QThread>

namespace pairvane::site {

namespace {

using protocol::kTerminalPort;

using OpenFailure = TNetTermSdk::OpenFailure;

// This is the pause before each attempt to reopen after a restart. With the default 120 s wait
// there are at most 240 attempts, and fewer when an attempt itself takes time.
constexpr std::chrono::milliseconds kRestartPoll{500};

// The result is taken by value, so the address and serial number read so far stay in the returned
// copy beside the failure.
TerminalResult failed(TerminalResult result, Outcome outcome, const QString& reason) {
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

// The result of a terminal whose link did not open.
TerminalResult notLinked(const TNetTermSdk& sdk, const TerminalResult& result) {
    // The outcome is Busy only when the SDK says the open failed on a busy terminal; every other
    // open failure counts as Unreachable, with the SDK's text as the reason.
    return failed(result,
                  sdk.lastOpenFailure() == OpenFailure::Busy ? Outcome::Busy : Outcome::Unreachable,
                  sdk.lastFailure());
}

QString mismatchText(const std::vector<OptionChange>& mismatches) {
    QStringList parts;
    for (const OptionChange& m : mismatches) {
        // `from` holds the value read back and `to` the desired one, for example: WiegandFmt reads
        // back "4", not "5".
        parts.append(QStringLiteral("%1 reads back \"%2\", not \"%3\"").arg(m.name, m.from, m.to));
    }
    return parts.join(QStringLiteral("; "));
}

// Reads back and compares: nothing when all is as desired, the failure otherwise.
std::optional<std::pair<Outcome, QString>> verify(TNetTermSdk& sdk, const OptionValues& desired,
                                                  const QString& when) {
    auto readBack = readOptions(sdk, desired);
    if (auto* refusal = std::get_if<QString>(&readBack)) {
        // A refusal to read back is itself a VerifyFailed, prefixed with `when`, as in "after
        // writing: ...".
        return std::pair{Outcome::VerifyFailed, when + QStringLiteral(": ") + *refusal};
    }
    // all=false lists only the options that differ, each with the read-back value as from and the
    // desired value as to.
    const auto mismatches = plannedChanges(std::get<OptionValues>(readBack), desired, false);
    if (!mismatches.empty()) {
        return std::pair{Outcome::VerifyFailed,
                         when + QStringLiteral(": ") + mismatchText(mismatches)};
    }
    return std::nullopt;
}

// Waits until a fresh link opens after a restart, or the wait is over.
bool reopenAfterRestart(TNetTermSdk& sdk, const QString& address, std::chrono::milliseconds wait) {
    const QDeadlineTimer deadline(wait);
    // The deadline counts from the call and includes the sleeps. A zero wait makes no attempt at
    // all, while a wait shorter than kRestartPoll still makes one attempt after the full 500 ms
    // sleep.
    while (!deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(kRestartPoll.count()));
        // Each failed open is retried until the deadline; the last failure stays in the SDK for
        // the caller's message.
        if (isTrue(sdk.OpenNetworkLink(address, kTerminalPort))) {
            return true;
        }
    }
    return false;
}

// After the link broke with the terminal disabled: a fresh link enables it again. Best effort:
// the break is what the installer needs to read; a terminal also enables itself when its link ends.
void enableOverFreshLink(TNetTermSdk& sdk, const QString& address) {
    try {
        // A failed open here is ignored, as is any TTermSdkError, so the caller reports the
        // original break.
        if (isTrue(sdk.OpenNetworkLink(address, kTerminalPort))) {
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
            sdk.CloseLink();
        }
    } catch (const TTermSdkError&) {
    }
}

}  // namespace

namespace {

// There is one read per desired option, in desired's order, and optionsRead relies on that order
// to pair outcomes with names.
std::vector<TTermOperation> optionReads(const OptionValues& desired) {
    std::vector<TTermOperation> reads;
    for (const OptionWrite& option : desired) {
        reads.push_back(TTermOperation::readOption(kTerminalNumber, option.name));
    }
    return reads;
}

// The options from the outcomes of optionReads(), which start at `first`; the first refusal
// otherwise.
std::variant<OptionValues, QString> optionsRead(const std::vector<TTermOutcome>& outcomes,
                                                std::size_t first, const OptionValues& desired) {
    OptionValues current;
    // Outcomes are taken by position from `first`, so the caller must supply at least first +
    // desired.size() of them. The first read that is not ok returns its failure text and drops the
    // values read before it.
    for (std::size_t i = 0; i < desired.size(); ++i) {
        const TTermOutcome& read = outcomes[first + i];
        if (!isTrue(read.ok)) {
            return read.failure;
        }
        // The name comes from desired and the value from the terminal's answer, so `current` keeps
        // desired's order.
        current.push_back({desired[i].name, read.text});
    }
    return current;
}

}  // namespace

std::variant<OptionValues, QString> readOptions(TNetTermSdk& sdk, const OptionValues& desired) {
    std::vector<TTermOutcome> outcomes;
    // The flight holds only option reads on an already open link, so the outcomes start at 0.
    sdk.RunFlight(optionReads(desired), outcomes);
    return optionsRead(outcomes, 0, desired);
}

LinkedRead openAndReadSerialAndOptions(TNetTermSdk& sdk, const QString& address,
                                       const OptionValues& desired, QString& serialNumber) {
    // The serial-number read goes first, so its outcome is at index 0 and the option reads start
    // at 1, as optionsRead(outcomes, 1, ...) expects.
    std::vector<TTermOperation> flight{
        TTermOperation::read(TTermOperation::Kind::ReadSerialNumber, kTerminalNumber)};
    const auto reads = optionReads(desired);
    flight.insert(flight.end(), reads.begin(), reads.end());
    std::vector<TTermOutcome> outcomes;
    LinkedRead result;
    sdk.OpenNetworkLinkAndRun(address, kTerminalPort, flight, outcomes, result.opened);
    if (result.opened) {
        // The serial read's ok flag is not checked here; its text is taken as the SDK gives it.
        serialNumber = outcomes.front().text;
        result.options = optionsRead(outcomes, 1, desired);
    }
    return result;
}

std::vector<OptionChange> plannedChanges(const OptionValues& current, const OptionValues& desired,
                                         bool all) {
    std::vector<OptionChange> changes;
    for (const OptionWrite& want : desired) {
        QString now;
        // For each desired option, the last entry in current with the same name wins, and an
        // option missing from current compares as an empty text. For example, current {A=1}
        // against desired {A=1, B=2} with all unset gives one change, B: "" -> 2.
        for (const OptionWrite& have : current) {
            if (have.name == want.name) {
                now = have.value;
            }
        }
        // With all set, every desired option becomes a change even when its value already matches.
        if (all || now != want.value) {
            changes.push_back({want.name, now, want.value});
        }
    }
    return changes;
}

TerminalResult planTerminal(const QString& address, const OptionValues& desired) {
    TNetTermSdk sdk;
    // The result starts as Unchanged with an empty serial number, which the open fills once the
    // link opens.
    TerminalResult result{address, {}, Outcome::Unchanged, {}, {}};
    try {
        const auto [opened, current] =
            openAndReadSerialAndOptions(sdk, address, desired, result.serialNumber);
        if (!opened) {
            return notLinked(sdk, result);
        }
        // If an option read is refused, nothing can be compared, so the terminal is Refused.
        if (auto* refusal = std::get_if<QString>(&current)) {
            return failed(result, Outcome::Refused, *refusal);
        }
        result.changes = plannedChanges(std::get<OptionValues>(current), desired, false);
        result.outcome = result.changes.empty() ? Outcome::Unchanged : Outcome::Pending;
        // CloseLink is called only on this success path; the early returns above leave the link to
        // the TNetTermSdk going out of scope.
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        return failed(result, Outcome::LinkError, QString::fromStdString(error.what()));
    }
    return result;
}

TerminalResult applyTerminal(const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             BackupFile& backup, const std::atomic<bool>& stop) {
    TNetTermSdk sdk;
    // The result starts as Done; each early return either goes through failed() or sets Unchanged.
    TerminalResult result{address, {}, Outcome::Done, {}, {}};
    // This is true while this call may have left the terminal disabled, and the catch uses it to
    // enable the terminal again over a fresh link.
    bool disabled = false;
    try {
        // Reads change nothing, so the serial number and the options are read right behind the
        // opening, in one flight, and only then is the serial number checked.
        const auto [opened, read] =
            openAndReadSerialAndOptions(sdk, address, desired, result.serialNumber);
        if (!opened) {
            return notLinked(sdk, result);
        }
        // An empty expectedSerial skips the check. When set, a terminal with another serial number
        // is closed and refused before anything is saved or written.
        if (!expectedSerial.isEmpty() && result.serialNumber != expectedSerial) {
            sdk.CloseLink();
            return failed(result, Outcome::Refused,
                          QStringLiteral("Terminal %1 has serial number \"%2\", not the backup's "
                                         "\"%3\": nothing written")
                              .arg(address, result.serialNumber, expectedSerial));
        }
        if (auto* refusal = std::get_if<QString>(&read)) {
            return failed(result, Outcome::Refused, *refusal);
        }
        const OptionValues& current = std::get<OptionValues>(read);
        const auto changes = plannedChanges(current, desired, settings.all);
        // When nothing needs changing, the link closes with no backup entry and no disable.
        if (changes.empty()) {
            sdk.CloseLink();
            result.outcome = Outcome::Unchanged;
            return result;
        }
        // The current values are saved before the disable, so a failed save stops here with
        // nothing changed on the terminal.
        if (auto problem = backup.add({address, result.serialNumber, current})) {
            return failed(
                result, Outcome::Stopped,
                QStringLiteral("nothing written: the backup was not saved (%1)").arg(*problem));
        }

        // The flag is set before the call, so a TTermSdkError thrown by the disable itself still
        // leads to the fresh-link enable in the catch.
        disabled = true;
        if (!isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComFalse))) {
            // The failure text is taken before the enable call, so the reason reported is the
            // disable's. The enable's own answer is ignored.
            const QString why = sdk.lastFailure();
            disabled = false;
            sdk.SetTerminalEnabled(kTerminalNumber, kComTrue);
            return failed(result, Outcome::Refused, why);
        }
        QStringList refusals;
        QStringList skipped;
        // The writes and the enable go in one flight: each is made whatever the others answer.
        // A stop asked for before it leaves every write out.
        std::vector<TTermOperation> flight;
        for (const OptionChange& change : changes) {
            // stop is checked once per change while the flight is built; a stop set after this
            // loop no longer affects the writes. For example, with three changes and stop set
            // after the first is added, the flight holds one write and the enable.
            if (stop.load()) {
                skipped.append(change.name);
            } else {
                flight.push_back(
                    TTermOperation::writeOption(kTerminalNumber, change.name, change.to));
            }
        }
        // writes counts only the write operations. The enable goes last, so outcomes.back() is its
        // answer.
        const std::size_t writes = flight.size();
        flight.push_back(TTermOperation::setEnabled(kTerminalNumber, kComTrue));
        std::vector<TTermOutcome> outcomes;
        sdk.RunFlight(flight, outcomes);
        disabled = false;
        for (std::size_t i = 0; i < writes; ++i) {
            const OptionChange& change = changes[i];
            // A write answered ok goes into result.changes; any other becomes a refusal that names
            // the option and gives the terminal's failure text.
            if (isTrue(outcomes[i].ok)) {
                result.changes.push_back(change);
            } else {
                refusals.append(change.name + QStringLiteral(" not written: ") +
                                outcomes[i].failure);
            }
        }
        // A failure of the enable itself is reported among the refusals too.
        if (!isTrue(outcomes.back().ok)) {
            refusals.append(outcomes.back().failure);
        }
        // A stop takes precedence over refusals as the outcome, and the writes that succeeded stay
        // listed in result.changes.
        if (!skipped.isEmpty()) {
            return failed(result, Outcome::Stopped,
                          QStringLiteral("stopped before writing %1")
                              .arg(skipped.join(QStringLiteral(", "))));
        }
        if (!refusals.isEmpty()) {
            return failed(result, Outcome::Refused, refusals.join(QStringLiteral("; ")));
        }
        // Read-back runs only when every write and the enable were accepted.
        if (auto wrong = verify(sdk, desired, QStringLiteral("after writing"))) {
            return failed(result, wrong->first, wrong->second);
        }
        if (settings.restart) {
            sdk.RestartTerminal(kTerminalNumber);
            if (!reopenAfterRestart(sdk, address, settings.restartWait)) {
                // The division truncates, so a 1500 ms wait is reported as 1 s.
                return failed(result, Outcome::Unreachable,
                              QStringLiteral("Terminal %1 did not answer within %2 s of its "
                                             "restart: %3")
                                  .arg(address)
                                  .arg(settings.restartWait.count() / 1000)
                                  .arg(sdk.lastFailure()));
            }
            if (auto wrong = verify(sdk, desired, QStringLiteral("after the restart"))) {
                return failed(result, wrong->first, wrong->second);
            }
        }
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        // Only a break while the terminal may be disabled tries the fresh-link enable, reusing the
        // same SDK object for the new link.
        if (disabled) {
            enableOverFreshLink(sdk, address);
        }
        return failed(result, Outcome::LinkError, QString::fromStdString(error.what()));
    }
    return result;
}

DiscoveredTerminal discoverTerminal(const QString& address) {
    using Kind = DiscoveredTerminal::Kind;
    TNetTermSdk sdk;
    // The result starts as Nothing, with the identity fields and reason empty.
    DiscoveredTerminal found{address, Kind::Nothing, {}, {}, {}, {}};
    // The identity's reads go right behind the opening.
    const std::vector<TTermOperation> reads{
        TTermOperation::read(TTermOperation::Kind::ReadSerialNumber, kTerminalNumber),
        TTermOperation::read(TTermOperation::Kind::ReadProductName, kTerminalNumber),
        TTermOperation::read(TTermOperation::Kind::ReadFirmwareVersion, kTerminalNumber),
    };
    std::vector<TTermOutcome> outcomes;
    bool opened = false;
    ComBool open = kComFalse;
    try {
        open = sdk.OpenNetworkLinkAndRun(address, kTerminalPort, reads, outcomes, opened);
    } catch (const TTermSdkError& error) {
        // It spoke the protocol, so it is a terminal; what it could not say stays empty.
        found.reason = QString::fromStdString(error.what());
    }
    // The outcomes that arrived fill serial, product and firmware in that order. With fewer
    // outcomes the remaining fields stay empty. The loop takes outcomes.size() as at most three,
    // one per read.
    QString* const answers[] = {&found.serialNumber, &found.productName, &found.firmwareVersion};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        *answers[i] = outcomes[i].text;
    }
    // When the link did not open, the SDK's failure text replaces any exception text in reason.
    if (!opened) {
        found.reason = sdk.lastFailure();
        // NotATerminal and LinkRefused are listed as NotATerminal. No connection, bad arguments or
        // no recorded failure are listed as Nothing.
        switch (sdk.lastOpenFailure()) {
            case OpenFailure::Busy:
                found.kind = Kind::Busy;
                break;
            case OpenFailure::None:
            case OpenFailure::BadArguments:
            case OpenFailure::NoConnection:
                found.kind = Kind::Nothing;
                break;
            case OpenFailure::NotATerminal:
            case OpenFailure::LinkRefused:
                found.kind = Kind::NotATerminal;
                break;
        }
        return found;
    }
    // Once opened, the address counts as a terminal even if a TTermSdkError cut its identity reads
    // short.
    found.kind = Kind::Terminal;
    // The link is closed only when the call also returned true.
    if (isTrue(open)) {
        sdk.CloseLink();
    }
    return found;
}

}  // namespace pairvane::site
