#pragma once

// The window's three actions, "Connect", "Update" and "Restart", as values: what the window shows
// when a click starts, the step that then runs on the terminal's link, and what the window shows
// of the step's result. The window draws these in order and decides nothing itself; the steps
// neither wait on the window nor know it.
//
// Phase 1 is two steps: the outcome's box comes between the writes and the enable, and the
// enable runs once the installer has closed it.

#include "configuration/phase_state.h"
#include "configuration/profile_update.h"
#include "configuration/restart_step.h"
#include "configuration/role_profile.h"
#include "configuration/terminal_report.h"
#include "terminal_sdk/term_sdk.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pairvane {

enum class MessageIcon { Information, Error };

// What the window shows, one item at a time, in order.
struct ClearLog {
    friend bool operator==(const ClearLog&, const ClearLog&) = default;
};
struct LogLine {
    QString text;  // exactly one line; empty for an empty line
    friend bool operator==(const LogLine&, const LogLine&) = default;
};
// A modal box with a single "OK" button; `why`, when not empty, says why below its text.
struct ShowBox {
    MessageIcon icon = MessageIcon::Information;
    QString caption;
    QString text;
    QString why;
    friend bool operator==(const ShowBox&, const ShowBox&) = default;
};
// The standard report of an error that ended an action: an error box titled with the program's
// title, carrying the error's message.
struct ErrorReport {
    QString message;
    friend bool operator==(const ErrorReport&, const ErrorReport&) = default;
};
struct ShowPhase {
    int phase = phaseConnect;
    friend bool operator==(const ShowPhase&, const ShowPhase&) = default;
};
struct BusyCursor {
    bool busy = false;
    friend bool operator==(const BusyCursor&, const BusyCursor&) = default;
};
using Shown = std::variant<ClearLog, LogLine, ShowBox, ErrorReport, ShowPhase, BusyCursor>;
using Drawing = std::vector<Shown>;

// Validation: the "Error" box for an address text that is not an address to dial ("IP cannot be
// blank! " when nothing was typed); nothing when it is one.
std::optional<ShowBox> addressRefusal(const QString& addressText);

// Phase 0: the log emptied; then the link opened with the report's reads right behind it.
Drawing connectStarts();
struct ConnectResult {
    bool opened = false;
    QString failure;  // why the link did not open
    // The link raised an error while opening: shown in the standard report, not as "Unable to
    // connect to ".
    std::optional<QString> openError;
    TerminalReport report;  // once opened; its error when the link broke during the reads
};
ConnectResult connectAndReport(TTermSdk& sdk, const QString& address);
Drawing connectFinished(const QString& address, const ConnectResult& result);

// Phase 1: "Updating..."; the disable and the profile's eleven writes for `role`; the outcome in a
// box and the log; then, unless the link broke, the enable (closing the link behind it when the
// update failed: the next click connects anew), and the next phase.
Drawing updateStarts();
ProfileUpdate writeRoleProfile(TTermSdk& sdk, Role role);
Drawing profileWritten(const ProfileUpdate& update);
// The enable step follows the writes unless the link broke during them.
bool enableFollows(const ProfileUpdate& update);
EnableResult finishUpdate(TTermSdk& sdk, const ProfileUpdate& update);
Drawing updateFinished(const ProfileUpdate& update, const EnableResult& enable);

// Phase 2: "Terminal is restarting...", the restart, and back to "Connect".
Drawing restartStarts();
Drawing restartFinished(const RestartResult& result);

}  // namespace pairvane
