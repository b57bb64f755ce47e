/*
 * Writes planned option changes to the terminal and records what came of each request.
 * updateProfile may first send a lone disable. It then sends one flight: a queued disable, the
 * writes, an enable and the read-backs, each as the policy says. It maps the outcomes back in
 * queue order; when a link error cuts them short, the requests left without an answer are marked
 * as such. ProfileUpdate's queries read that record afterwards, and enableAfterUpdate and
 * notWrittenLine serve the steps that follow it.
 */
#include "configuration/profile_update.h"

#include "configuration/terminal_text.h"
#include "terminal_sdk/protocol/protocol.h"

namespace pairvane {

namespace {

using protocol::kTerminalNumber;

// Builds the record of a request that got an answer, keeping the failure text only when the
// request was refused.
TerminalAnswer answered(const TTermOutcome& outcome) {
    return {true, isTrue(outcome.ok), isTrue(outcome.ok) ? QString() : outcome.failure, true};
}

}  // namespace

// Also true for an empty list. Any write not Written, whether Refused, Unanswered or NotSent,
// makes it false.
bool ProfileUpdate::allWritten() const {
    for (const WriteResult& write : writes) {
        if (write.state != WriteResult::State::Written) {
            return false;
        }
    }
    return true;
}

std::vector<OptionChange> ProfileUpdate::written() const {
    std::vector<OptionChange> done;
    for (const WriteResult& write : writes) {
        if (write.state == WriteResult::State::Written) {
            done.push_back(write.change);
        }
    }
    return done;
}

std::vector<OptionChange> ProfileUpdate::mismatches() const {
    if (!readBack) {
        return {};
    }
    // What the terminal acknowledged is what it should now hold.
    OptionValues acknowledged;
    for (const OptionChange& write : written()) {
        acknowledged.push_back({write.name, write.to});
    }
    // Only acknowledged writes are compared, so a refused or unanswered write never shows up as a
    // mismatch. Example: X written as 5 but read back as 4 gives the change {X, 4, 5}.
    return plannedChanges(*readBack, acknowledged, false);
}

bool ProfileUpdate::mayBeLeftDisabled() const {
    // Counts as possibly disabled when the disable was sent and was either accepted or left
    // unknown by a broken link; only an accepted enable afterwards clears this.
    const bool disabled = disable.sent && (disable.ok || linkError);
    return disabled && !(enable.sent && enable.ok);
}

ProfileUpdate updateProfile(TTermSdk& sdk, const std::vector<OptionChange>& changes,
                            const UpdatePolicy& policy, const std::atomic<bool>* stop) {
    ProfileUpdate update;
    for (const OptionChange& change : changes) {
        // Each change starts as NotSent; only an answer from the flight, or a link error, moves it
        // on.
        update.writes.push_back({change, WriteResult::State::NotSent, {}});
    }
    const auto disable = TTermOperation::setEnabled(kTerminalNumber, kComFalse);
    const auto enable = TTermOperation::setEnabled(kTerminalNumber, kComTrue);

    std::vector<TTermOperation> flight;
    std::vector<TTermOutcome> outcomes;
    bool flightSent = false;
    try {
        if (policy.disableFirst) {
            // Marked sent before the call: a link that breaks before the answer leaves the
            // terminal possibly disabled.
            update.disable.sent = true;
            update.disable.ok = isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComFalse));
            update.disable.answered = true;
            if (!update.disable.ok) {
                update.disable.reason = sdk.lastFailure();
                // Nothing is written to a terminal that would not stop; it is asked back all the
                // same, in case it stopped and still said no.
                update.enable.sent = true;
                update.enable.ok = isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComTrue));
                update.enable.answered = true;
                if (!update.enable.ok) {
                    update.enable.reason = sdk.lastFailure();
                }
                return update;
            }
        } else {
            // Its answer is not awaited: each write is made whatever the disable said.
            flight.push_back(disable);
        }
        // A stop seen here drops the writes and the read-backs, yet any queued disable and enable
        // still go out.
        update.stopped = stop != nullptr && stop->load();
        if (!update.stopped) {
            for (const OptionChange& change : changes) {
                flight.push_back(
                    TTermOperation::writeOption(kTerminalNumber, change.name, change.to));
            }
        }
        if (policy.enableWithWrites) {
            flight.push_back(enable);
        }
        if (policy.readBack && !update.stopped) {
            for (const OptionChange& change : changes) {
                flight.push_back(TTermOperation::readOption(kTerminalNumber, change.name));
            }
        }
        // Set before RunFlight, so a link that breaks partway through the flight still has its
        // partial outcomes mapped below.
        flightSent = true;
        sdk.RunFlight(flight, outcomes);
    } catch (const TTermSdkError& error) {
        update.linkError = QString::fromUtf8(error.what());
    }
    if (!flightSent) {
        // The link broke at the lone disable or enable: nothing of the flight went out, so no
        // write is unknown and no enable is pending.
        return update;
    }

    // The outcomes in the flight's order: the answered ones, then none for those left unanswered.
    std::size_t next = 0;
    // Hands out outcomes in queue order and returns null once they run out. The steps below must
    // follow the order in which the flight was built, or answers land on the wrong request.
    const auto take = [&]() -> const TTermOutcome* {
        const std::size_t at = next++;
        return at < outcomes.size() ? &outcomes[at] : nullptr;
    };
    if (!policy.disableFirst) {
        if (const TTermOutcome* outcome = take()) {
            update.disable = answered(*outcome);
        } else {
            // A queued disable with no answer is marked as sent, so mayBeLeftDisabled() treats it
            // as possibly disabled when the link broke.
            update.disable.sent = true;
        }
    }
    if (!update.stopped) {
        for (WriteResult& write : update.writes) {
            if (const TTermOutcome* outcome = take()) {
                write.state =
                    isTrue(outcome->ok) ? WriteResult::State::Written : WriteResult::State::Refused;
                write.reason = isTrue(outcome->ok) ? QString() : outcome->failure;
            } else if (update.linkError) {
                // Without a link error, a missing answer leaves the write NotSent.
                write.state = WriteResult::State::Unanswered;
            }
        }
    }
    if (policy.enableWithWrites) {
        if (const TTermOutcome* outcome = take()) {
            update.enable = answered(*outcome);
        } else if (update.linkError) {
            update.enable.sent = true;
        }
    }
    // Read-backs count only when the link held. The first refusal or missing answer stops the
    // reading and keeps its reason. Example: with three changes and the second one refused, values
    // holds one entry, so readBack stays unset and mismatches() reports nothing.
    if (policy.readBack && !update.stopped && !update.linkError) {
        OptionValues values;
        for (const OptionChange& change : changes) {
            const TTermOutcome* outcome = take();
            if (outcome == nullptr || !isTrue(outcome->ok)) {
                update.readBackRefusal = outcome ? outcome->failure : QString();
                break;
            }
            values.push_back({change.name, outcome->text});
        }
        if (values.size() == changes.size()) {
            update.readBack = std::move(values);
        }
    }
    return update;
}

// Sends the enable on its own and, when asked, closes the link afterwards even if the terminal
// refused. A link error at either step is recorded instead of thrown; if the enable throws, the
// close is not attempted.
EnableResult enableAfterUpdate(TTermSdk& sdk, bool closeLink) {
    EnableResult result;
    try {
        result.enable.sent = true;
        result.enable.ok = isTrue(sdk.SetTerminalEnabled(kTerminalNumber, kComTrue));
        result.enable.answered = true;
        if (!result.enable.ok) {
            result.enable.reason = sdk.lastFailure();
        }
        if (closeLink) {
            sdk.CloseLink();
        }
    } catch (const TTermSdkError& error) {
        result.linkError = QString::fromUtf8(error.what());
    }
    return result;
}

QString notWrittenLine(const WriteResult& write) {
    QString line = QStringLiteral("Option not written: ") + write.change.name;
    QString why = write.reason;
    // Unanswered and NotSent replace any stored reason with a fixed one, as in "Option not
    // written: X (not sent)". A Refused write with an empty reason gets no parentheses at all.
    if (write.state == WriteResult::State::Unanswered) {
        why = QStringLiteral("no answer before the link broke: it may or may not be written");
    } else if (write.state == WriteResult::State::NotSent) {
        why = QStringLiteral("not sent");
    }
    if (!why.isEmpty()) {
        line += QStringLiteral(" (%1)").arg(shownAsOneLine(why));
    }
    return line;
}

}  // namespace pairvane
