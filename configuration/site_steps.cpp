#include "configuration/site_steps.h"

#include "configuration/profile_update.h"
#include "configuration/restart_step.h"
#include "terminal_sdk/protocol/protocol.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace pairvane {

namespace {

using protocol::kTerminalNumber;
using protocol::kTerminalPort;
using OpenFailure = TTermSdk::OpenFailure;

void report(const StageReport& stage, TerminalStage reached) {
    if (stage) {
        stage(reached);
    }
}

TerminalResult failed(TerminalResult result, TerminalStatus status, const QString& reason) {
    result.outcome = status;
    result.reason = reason;
    return result;
}

// The result of a terminal whose link did not open.
TerminalResult notLinked(const TTermSdk& sdk, const TerminalResult& result) {
    const OpenFailure kind = sdk.lastOpenFailure();
    return failed(result,
                  kind == OpenFailure::Busy          ? TerminalStatus::Busy
                  : kind == OpenFailure::NoResources ? TerminalStatus::ToolError
                                                     : TerminalStatus::Unreachable,
                  sdk.lastFailure());
}

QString mismatchText(const std::vector<OptionChange>& mismatches) {
    QStringList parts;
    for (const OptionChange& m : mismatches) {
        parts.append(QStringLiteral("%1 reads back \"%2\", not \"%3\"").arg(m.name, m.from, m.to));
    }
    return parts.join(QStringLiteral("; "));
}

// How often a restart wait looks at the stop flag: a stop ends the wait within this.
constexpr std::chrono::milliseconds kStopCheck{50};

enum class Reopened { Yes, TimedOut, Stopped };

// Waits until a fresh link opens after a restart, the wait is over, or a stop is asked for.
Reopened reopenAfterRestart(TTermSdk& sdk, const QString& address, const ApplySettings& settings,
                            const std::atomic<bool>& stop) {
    using std::chrono::milliseconds;
    const QDeadlineTimer deadline(settings.restartWait);
    while (!deadline.hasExpired()) {
        const QDeadlineTimer pause(
            std::min(settings.restartPoll, milliseconds(deadline.remainingTime())));
        do {
            if (stop.load()) {
                return Reopened::Stopped;
            }
            QThread::msleep(static_cast<unsigned long>(
                std::clamp<qint64>(pause.remainingTime(), 0, kStopCheck.count())));
        } while (!pause.hasExpired());
        if (stop.load()) {
            return Reopened::Stopped;
        }
        if (isTrue(sdk.OpenNetworkLink(address, kTerminalPort))) {
            return Reopened::Yes;
        }
    }
    return Reopened::TimedOut;
}

// After the link broke with the terminal disabled: a fresh link enables it again. Best effort:
// the break is what the installer needs to read; a terminal also enables itself when its link
// ends. True when the terminal acknowledged the enable.
bool enableOverFreshLink(TTermSdk& sdk, const QString& address) {
    try {
        if (isTrue(sdk.OpenNetworkLink(address, kTerminalPort))) {
            const bool enabled = isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComTrue));
            sdk.CloseLink();
            return enabled;
        }
    } catch (const TTermSdkError&) {
    }
    return false;
}

// The options from the outcomes of optionReads(), which start at `first`; the first refusal
// otherwise.
std::variant<OptionValues, QString> optionsRead(const std::vector<TTermOutcome>& outcomes,
                                                std::size_t first, const OptionValues& desired) {
    OptionValues current;
    for (std::size_t i = 0; i < desired.size(); ++i) {
        const TTermOutcome& read = outcomes[first + i];
        if (!isTrue(read.ok)) {
            return read.failure;
        }
        current.push_back({desired[i].name, read.text});
    }
    return current;
}

std::optional<QString> serialRefusal(const QString& address, const QString& serialNumber,
                                     const QString& expectedSerial) {
    if (expectedSerial.isEmpty() || serialNumber == expectedSerial) {
        return std::nullopt;
    }
    return QStringLiteral(
               "Terminal %1 has serial number \"%2\", not the expected \"%3\": nothing written")
        .arg(address, serialNumber, expectedSerial);
}

// What a row says when the terminal may have been left disabled.
QString mayStillBeDisabled(const QString& what) {
    return what + QStringLiteral(": terminal may still be disabled until its link ends");
}

// What an update that did not go through says, in order of what the installer must know first.
// `enabledAgain`: a fresh link enabled the terminal after the break. The writes left unknown are
// named by the row itself (see settled()).
std::optional<std::pair<TerminalStatus, QString>> updateFailure(const ProfileUpdate& update,
                                                                bool enabledAgain) {
    QStringList why;
    for (const WriteResult& write : update.writes) {
        if (write.state == WriteResult::State::Refused) {
            why.append(write.change.name + QStringLiteral(" not written: ") + write.reason);
        }
    }
    const TerminalAnswer& enable = update.enable;
    const bool refused = enable.sent && enable.answered && !enable.ok;
    if (refused || (update.linkError && update.mayBeLeftDisabled())) {
        const QString what = refused ? QStringLiteral("enable refused (%1)").arg(enable.reason)
                             : enable.sent ? QStringLiteral("enable unanswered")
                                           : QStringLiteral("disable unanswered");
        why.append(enabledAgain ? what + QStringLiteral("; enabled again over a new link")
                                : mayStillBeDisabled(what));
    }
    if (update.linkError) {
        why.prepend(*update.linkError);
        return std::pair{TerminalStatus::LinkError, why.join(QStringLiteral("; "))};
    }
    if (update.disable.sent && !update.disable.ok) {
        why.prepend(update.disable.reason);
        return std::pair{TerminalStatus::Refused, why.join(QStringLiteral("; "))};
    }
    if (update.stopped) {
        QStringList names;
        for (const WriteResult& write : update.writes) {
            names.append(write.change.name);
        }
        why.prepend(
            QStringLiteral("stopped before writing %1").arg(names.join(QStringLiteral(", "))));
        return std::pair{TerminalStatus::Stopped, why.join(QStringLiteral("; "))};
    }
    if (!why.isEmpty()) {
        return std::pair{TerminalStatus::Refused, why.join(QStringLiteral("; "))};
    }
    if (!update.readBack) {
        return std::pair{TerminalStatus::VerifyFailed,
                         QStringLiteral("after writing: ") + update.readBackRefusal};
    }
    if (const auto wrong = update.mismatches(); !wrong.empty()) {
        return std::pair{TerminalStatus::VerifyFailed,
                         QStringLiteral("after writing: ") + mismatchText(wrong)};
    }
    return std::nullopt;
}

// The reads of the options `desired` names, in its order.
std::vector<TTermOperation> optionReads(const OptionValues& desired) {
    std::vector<TTermOperation> reads;
    for (const OptionWrite& option : desired) {
        reads.push_back(TTermOperation::readOption(kTerminalNumber, option.name));
    }
    return reads;
}

// The options `desired` names, as the terminal holds them now; the terminal's refusal otherwise.
// A broken link raises TTermSdkError.
std::variant<OptionValues, QString> readOptions(TTermSdk& sdk, const OptionValues& desired) {
    std::vector<TTermOutcome> outcomes;
    sdk.RunFlight(optionReads(desired), outcomes);
    return optionsRead(outcomes, 0, desired);
}

// Opens the link to `address` with the serial number (into `serialNumber`, left empty when the
// terminal refuses it) and the options read right behind HELLO, in one flight: connect and read
// cost two round trips. When it did not open, the SDK's lastFailure() and lastOpenFailure() say
// why. A link that breaks once open raises TTermSdkError.
struct LinkedRead {
    bool opened = false;
    std::variant<OptionValues, QString> options;  // once opened, as readOptions() gives them
};

LinkedRead openAndReadSerialAndOptions(TTermSdk& sdk, const QString& address,
                                       const OptionValues& desired, QString& serialNumber) {
    std::vector<TTermOperation> flight{
        TTermOperation::read(TTermOperation::Kind::ReadSerialNumber, kTerminalNumber)};
    const auto reads = optionReads(desired);
    flight.insert(flight.end(), reads.begin(), reads.end());
    std::vector<TTermOutcome> outcomes;
    LinkedRead result;
    sdk.OpenNetworkLinkAndRun(address, kTerminalPort, flight, outcomes, result.opened);
    if (result.opened) {
        serialNumber = outcomes.front().text;
        result.options = optionsRead(outcomes, 1, desired);
    }
    return result;
}

// Reads back and compares: nothing when all is as desired, the failure otherwise.
std::optional<QString> verify(TTermSdk& sdk, const OptionValues& desired, const QString& when,
                              const StageReport& stage) {
    report(stage, TerminalStage::Verifying);
    auto readBack = readOptions(sdk, desired);
    if (auto* refusal = std::get_if<QString>(&readBack)) {
        return when + QStringLiteral(": ") + *refusal;
    }
    const auto mismatches = plannedChanges(std::get<OptionValues>(readBack), desired, false);
    if (!mismatches.empty()) {
        return when + QStringLiteral(": ") + mismatchText(mismatches);
    }
    return std::nullopt;
}

// Opens the link with the serial number and the options read behind HELLO (reads change nothing,
// so they go before the serial number is checked), then checks both: the options as the terminal
// holds them, or the result the terminal ends with, its link closed. A broken link raises
// TTermSdkError.
std::variant<OptionValues, TerminalResult> openAndCheck(TTermSdk& sdk, TerminalResult& result,
                                                        const OptionValues& desired,
                                                        const QString& expectedSerial) {
    const auto [opened, read] =
        openAndReadSerialAndOptions(sdk, result.address, desired, result.serialNumber);
    if (!opened) {
        return notLinked(sdk, result);
    }
    if (auto refusal = serialRefusal(result.address, result.serialNumber, expectedSerial)) {
        sdk.CloseLink();
        return failed(result, TerminalStatus::Refused, *refusal);
    }
    if (const auto* refusal = std::get_if<QString>(&read)) {
        sdk.CloseLink();
        return failed(result, TerminalStatus::Refused, *refusal);
    }
    return std::get<OptionValues>(read);
}

// The option's place in `desired`, for keeping a row's writes in profile order.
std::size_t placeIn(const OptionValues& desired, const QString& name) {
    const auto found = std::find_if(desired.begin(), desired.end(),
                                    [&](const OptionWrite& option) { return option.name == name; });
    return static_cast<std::size_t>(found - desired.begin());
}

// Adds a write to those of earlier attempts: an option written before keeps the value it had
// before the first write.
void addWritten(std::vector<OptionChange>& written, const OptionChange& change) {
    const auto earlier = std::find_if(written.begin(), written.end(),
                                      [&](const OptionChange& w) { return w.name == change.name; });
    if (earlier == written.end()) {
        written.push_back(change);
    } else {
        earlier->to = change.to;
    }
}

// An earlier attempt's unanswered writes, settled by what this attempt read: one the terminal
// holds was written; one it does not hold was not, and is planned again like any other.
void settleUnknown(ApplyAttempts& attempts, const OptionValues& current) {
    for (const OptionChange& sent : attempts.unknown) {
        const bool held = std::any_of(current.begin(), current.end(), [&](const OptionWrite& o) {
            return o.name == sent.name && o.value == sent.to;
        });
        if (held) {
            addWritten(attempts.written, sent);
        }
    }
    attempts.unknown.clear();
}

// This attempt's update into what the attempts did.
void foldUpdate(ApplyAttempts& attempts, const ProfileUpdate& update) {
    for (const WriteResult& write : update.writes) {
        if (write.state == WriteResult::State::Written) {
            addWritten(attempts.written, write.change);
        } else if (write.state == WriteResult::State::Unanswered) {
            attempts.unknown.push_back(write.change);
        }
    }
}

// The row of a terminal after an attempt: every write any attempt had acknowledged, in profile
// order, and the writes still unknown named in its reason.
TerminalResult settled(TerminalResult result, const ApplyAttempts& attempts,
                       const OptionValues& desired) {
    result.changes = attempts.written;
    std::stable_sort(result.changes.begin(), result.changes.end(),
                     [&](const OptionChange& a, const OptionChange& b) {
                         return placeIn(desired, a.name) < placeIn(desired, b.name);
                     });
    if (!attempts.unknown.empty()) {
        QStringList names;
        for (const OptionChange& change : attempts.unknown) {
            names.append(change.name);
        }
        const QString unknown = QStringLiteral("unknown: ") + names.join(QStringLiteral(", "));
        result.reason =
            result.reason.isEmpty() ? unknown : result.reason + QStringLiteral("; ") + unknown;
    }
    return result;
}

// Restarts the terminal over the open link, waits for it to come back and reads the profile
// back: `result` when all is as desired, the failure otherwise.
// Restarts the terminal over the open link and waits until a fresh link to it opens: nothing when
// it took the restart and answers again (the fresh link open), the failure otherwise (the link
// closed). A broken link during the wait raises TTermSdkError.
std::optional<TerminalResult> restartAndReopen(TTermSdk& sdk, const TerminalResult& result,
                                               const ApplySettings& settings,
                                               const std::atomic<bool>& stop,
                                               const StageReport& stage) {
    report(stage, TerminalStage::Restarting);
    const QString notConfirmed = QStringLiteral("restart sent, not confirmed: ");
    const RestartResult restart = restartTerminal(sdk);
    if (restart.linkError) {
        return failed(result, TerminalStatus::LinkError, notConfirmed + *restart.linkError);
    }
    if (!restart.taken) {
        sdk.CloseLink();
        return failed(result, TerminalStatus::Refused,
                      QStringLiteral("restart refused: ") + restart.reason);
    }
    switch (reopenAfterRestart(sdk, result.address, settings, stop)) {
        case Reopened::Yes:
            return std::nullopt;
        case Reopened::Stopped:
            return failed(result, TerminalStatus::Stopped,
                          notConfirmed + QStringLiteral("stopped"));
        case Reopened::TimedOut:
            break;
    }
    return failed(result, TerminalStatus::Unreachable,
                  QStringLiteral("Terminal %1 did not answer within %2 s of its restart: %3")
                      .arg(result.address)
                      .arg(settings.restartWait.count() / 1000)
                      .arg(sdk.lastFailure()));
}

TerminalResult restartAndConfirm(TTermSdk& sdk, const TerminalResult& result,
                                 const OptionValues& desired, const ApplySettings& settings,
                                 const std::atomic<bool>& stop, const StageReport& stage) {
    try {
        if (auto notBack = restartAndReopen(sdk, result, settings, stop, stage)) {
            return *notBack;
        }
        if (auto wrong = verify(sdk, desired, QStringLiteral("after the restart"), stage)) {
            sdk.CloseLink();
            return failed(result, TerminalStatus::VerifyFailed, *wrong);
        }
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        return failed(result, TerminalStatus::LinkError, QString::fromUtf8(error.what()));
    }
    return result;
}

}  // namespace

QString stageName(TerminalStage stage) {
    switch (stage) {
        case TerminalStage::Queued:
            return QStringLiteral("queued");
        case TerminalStage::Reading:
            return QStringLiteral("reading");
        case TerminalStage::BackingUp:
            return QStringLiteral("backing up");
        case TerminalStage::Writing:
            return QStringLiteral("writing");
        case TerminalStage::Verifying:
            return QStringLiteral("verifying");
        case TerminalStage::Restarting:
            return QStringLiteral("restarting");
        case TerminalStage::Finished:
            break;
    }
    return QStringLiteral("finished");
}

TerminalResult planTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                            const QString& expectedSerial, const StageReport& stage) {
    TerminalResult result{address, {}, TerminalStatus::Unchanged, {}, {}};
    try {
        report(stage, TerminalStage::Reading);
        const auto checked = openAndCheck(sdk, result, desired, expectedSerial);
        if (const auto* ended = std::get_if<TerminalResult>(&checked)) {
            return *ended;
        }
        result.changes = plannedChanges(std::get<OptionValues>(checked), desired, false);
        result.outcome =
            result.changes.empty() ? TerminalStatus::Unchanged : TerminalStatus::Pending;
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        return failed(result, TerminalStatus::LinkError, QString::fromUtf8(error.what()));
    }
    return result;
}

TerminalResult applyTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             const SaveBackup& saveBackup, const std::atomic<bool>& stop,
                             ApplyAttempts& attempts, const StageReport& stage) {
    TerminalResult result{address, {}, TerminalStatus::Done, {}, {}};
    const auto row = [&](TerminalResult ended) {
        return settled(std::move(ended), attempts, desired);
    };
    std::vector<OptionChange> changes;
    try {
        report(stage, TerminalStage::Reading);
        const auto checked = openAndCheck(sdk, result, desired, expectedSerial);
        if (const auto* ended = std::get_if<TerminalResult>(&checked)) {
            return row(*ended);
        }
        const OptionValues& current = std::get<OptionValues>(checked);
        settleUnknown(attempts, current);
        changes = plannedChanges(current, desired, settings.all);
        if (changes.empty()) {
            if (attempts.written.empty()) {
                sdk.CloseLink();
                result.outcome = TerminalStatus::Unchanged;
                return row(result);
            }
            // An earlier attempt wrote them and this one read them back: done, and the restart it
            // did not get to is still owed.
            if (!settings.restart) {
                sdk.CloseLink();
                return row(result);
            }
            return row(restartAndConfirm(sdk, result, desired, settings, stop, stage));
        }
        if (!attempts.backupSaved) {
            report(stage, TerminalStage::BackingUp);
            if (auto problem = saveBackup(address, result.serialNumber, current)) {
                sdk.CloseLink();
                return row(failed(result, TerminalStatus::Stopped,
                                  QStringLiteral("nothing written: the backup was not saved (%1)")
                                      .arg(*problem)));
            }
            attempts.backupSaved = true;
        }
    } catch (const TTermSdkError& error) {
        return row(failed(result, TerminalStatus::LinkError, QString::fromUtf8(error.what())));
    }

    report(stage, TerminalStage::Writing);
    const ProfileUpdate update = updateProfile(sdk, changes, kSiteUpdate, &stop);
    // The read-back travels in the writes' flight (one round trip for all): its answers are in
    // once the update returns, and are compared now.
    if (update.readBack || !update.readBackRefusal.isEmpty()) {
        report(stage, TerminalStage::Verifying);
    }
    // What the terminal acknowledged is in the row whatever came after it.
    foldUpdate(attempts, update);
    const bool enabledAgain =
        update.linkError && update.mayBeLeftDisabled() && enableOverFreshLink(sdk, address);
    if (auto failure = updateFailure(update, enabledAgain)) {
        sdk.CloseLink();
        return row(failed(result, failure->first, failure->second));
    }
    if (!settings.restart) {
        sdk.CloseLink();
        return row(result);
    }
    return row(restartAndConfirm(sdk, result, desired, settings, stop, stage));
}

TerminalResult applyTerminal(TTermSdk& sdk, const QString& address, const OptionValues& desired,
                             const QString& expectedSerial, const ApplySettings& settings,
                             const SaveBackup& saveBackup, const std::atomic<bool>& stop) {
    ApplyAttempts attempts;
    return applyTerminal(sdk, address, desired, expectedSerial, settings, saveBackup, stop,
                         attempts);
}

TerminalResult restartOnlyTerminal(TTermSdk& sdk, const QString& address,
                                   const QString& expectedSerial, const ApplySettings& settings,
                                   const std::atomic<bool>& stop, const StageReport& stage) {
    TerminalResult result{address, {}, TerminalStatus::Done, {}, {}};
    try {
        report(stage, TerminalStage::Reading);
        // The profile options are not needed: the serial number alone says which terminal it is.
        const auto checked = openAndCheck(sdk, result, {}, expectedSerial);
        if (const auto* ended = std::get_if<TerminalResult>(&checked)) {
            return *ended;
        }
        if (auto notBack = restartAndReopen(sdk, result, settings, stop, stage)) {
            return *notBack;
        }
        sdk.CloseLink();
    } catch (const TTermSdkError& error) {
        return failed(result, TerminalStatus::LinkError, QString::fromUtf8(error.what()));
    }
    return result;
}

DiscoveredTerminal discoverTerminal(TTermSdk& sdk, const QString& address) {
    using Answer = DiscoveredTerminal::Answer;
    DiscoveredTerminal found{address, Answer::Nothing, {}, {}, {}, {}};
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
        found.reason = QString::fromUtf8(error.what());
    }
    QString* const answers[] = {&found.serialNumber, &found.productName, &found.firmwareVersion};
    for (std::size_t i = 0; i < outcomes.size() && i < std::size(answers); ++i) {
        *answers[i] = outcomes[i].text;
    }
    if (!opened) {
        found.reason = sdk.lastFailure();
        switch (sdk.lastOpenFailure()) {
            case OpenFailure::Busy:
                found.answer = Answer::Busy;
                break;
            case OpenFailure::None:
            case OpenFailure::BadArguments:
            case OpenFailure::NoConnection:
                found.answer = Answer::Nothing;
                break;
            case OpenFailure::NotATerminal:
            case OpenFailure::LinkRefused:
                found.answer = Answer::NotATerminal;
                break;
            case OpenFailure::NoResources:
                found.answer = Answer::ToolError;
                break;
        }
        return found;
    }
    found.answer = Answer::Terminal;
    if (isTrue(open)) {
        sdk.CloseLink();
    }
    return found;
}

}  // namespace pairvane
