#pragma once

// Writing a profile into a terminal: the one procedure behind the window's "Update" and the site
// tool's apply and restore. The two differ only in the policy they pass, and each difference is
// named there:
//
//                          window (kWindowUpdate)            site (kSiteUpdate)
//   options written        all of the profile                those that differ (all with --all)
//   the disable            in the writes' flight, its        first and alone; a terminal that
//                          answer not awaited                refuses it is not written
//   the enable             a step of its own, after the      in the writes' flight, right
//                          installer has read the outcome    behind the last write
//   read back              no: the installer reads the       yes, in the same flight, behind
//                          next report                       the enable
//
// Each write is made whatever the others answer, so one refused option does not leave the rest
// unwritten. Nothing here throws: a broken link is part of what is returned, with every write
// the terminal acknowledged before it.

#include "configuration/profile_plan.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace pairvane {

struct UpdatePolicy {
    // The disable goes first, alone, and a refusal stops the update before any write.
    bool disableFirst = false;
    // The enable goes behind the writes, in their flight; otherwise enableAfterUpdate() sends it.
    bool enableWithWrites = false;
    // The options are read back behind the enable and compared with what was written.
    bool readBack = false;
};

inline constexpr UpdatePolicy kWindowUpdate{false, false, false};
inline constexpr UpdatePolicy kSiteUpdate{true, true, true};

// What the terminal answered to one request that is not a write.
struct TerminalAnswer {
    bool sent = false;
    bool ok = false;
    QString reason;         // the terminal's refusal, when it refused
    bool answered = false;  // an answer came; sent without one means the link broke first
};

struct WriteResult {
    enum class State {
        Written,     // the terminal acknowledged it
        Refused,     // the terminal said no, with `reason`
        Unanswered,  // sent, but the link broke before its answer: unknown
        NotSent,     // the update stopped before it
    };
    OptionChange change;
    State state = State::NotSent;
    QString reason;
};

struct ProfileUpdate {
    TerminalAnswer disable;
    std::vector<WriteResult> writes;  // one per change asked for, in order
    TerminalAnswer enable;            // with enableWithWrites
    // With readBack: the options as read back, or the first read's refusal.
    std::optional<OptionValues> readBack;
    QString readBackRefusal;
    // The link broke, with this message naming the address and what happened.
    std::optional<QString> linkError;
    bool stopped = false;  // a stop asked for before the writes kept them all back

    // Every write acknowledged.
    bool allWritten() const;
    // The writes the terminal acknowledged, in order.
    std::vector<OptionChange> written() const;
    // With readBack: each option written whose value read back is not the one written.
    std::vector<OptionChange> mismatches() const;
    // The terminal may still be disabled: the disable was sent and no enable was acknowledged.
    bool mayBeLeftDisabled() const;
};

// Writes `changes` (profile order) as `policy` says. `stop`, when set before the writes go out,
// keeps them back; the enable is still sent.
ProfileUpdate updateProfile(TTermSdk& sdk, const std::vector<OptionChange>& changes,
                            const UpdatePolicy& policy, const std::atomic<bool>* stop = nullptr);

// The window's enable after its update; with `closeLink`, the link is closed behind it (a failed
// update starts again from "Connect").
struct EnableResult {
    TerminalAnswer enable;
    std::optional<QString> linkError;
};
EnableResult enableAfterUpdate(TTermSdk& sdk, bool closeLink);

// "Option not written: NAME (REASON)", the reason shown escaped.
QString notWrittenLine(const WriteResult& write);

}  // namespace pairvane
