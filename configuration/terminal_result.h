#pragma once

// What became of one terminal in a run of the site tool, with the reason a person reads.

#include "configuration/profile_plan.h"

#include <QString>

#include <optional>
#include <vector>

namespace pairvane {

enum class TerminalStatus {
    Done,          // written and read back as desired
    Unchanged,     // already as desired: nothing written
    Pending,       // (plan only) some options differ
    VerifyFailed,  // written, but the read-back differs
    Unreachable,   // no link could be opened
    Busy,          // another client holds the terminal's link
    Refused,       // the terminal said no to a read, a write, a disable or an enable
    LinkError,     // the link broke during the work
    Stopped,       // not started, or cut short, because the run was stopped
    NotRestored,   // (restore only) its backup entry may not be written: the reason says why
    ToolError,     // this program ran out of something it needed for the terminal (a socket, a
                   // thread): nothing is known of the terminal, and another try may succeed
};

// "done", "unchanged", "needs changes", "verify failed", "unreachable", "busy",
// "refused by terminal", "link error", "stopped", "not restored", "tool error".
QString statusName(TerminalStatus outcome);
std::optional<TerminalStatus> statusNamed(const QString& name);

// Done and unchanged are the only outcomes a run may end with and still succeed.
inline bool isSuccess(TerminalStatus outcome) {
    return outcome == TerminalStatus::Done || outcome == TerminalStatus::Unchanged;
}

struct TerminalResult {
    QString address;
    QString serialNumber;  // empty when it could not be read
    TerminalStatus outcome = TerminalStatus::Stopped;
    std::vector<OptionChange> changes;  // written (apply, restore) or to write (plan)
    QString reason;                     // empty for done and unchanged
};

// "Name: old -> new; ..." for tables and CSV cells.
QString changesText(const std::vector<OptionChange>& changes);

}  // namespace pairvane
