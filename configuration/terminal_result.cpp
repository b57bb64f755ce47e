/*
 * Gives each TerminalStatus its display name and finds the status for a name, both through one
 * table, and writes a list of option changes as one text for tables and CSV cells.
 */
#include "configuration/terminal_result.h"

#include <QStringList>

#include <array>
#include <utility>

namespace pairvane {

namespace {

// One table serves both directions, so a name and its parse always match; a status missing here
// gets an empty name.
constexpr std::array<std::pair<TerminalStatus, const char*>, 11> kNames{{
    {TerminalStatus::Done, "done"},
    {TerminalStatus::Unchanged, "unchanged"},
    {TerminalStatus::Pending, "needs changes"},
    {TerminalStatus::VerifyFailed, "verify failed"},
    {TerminalStatus::Unreachable, "unreachable"},
    {TerminalStatus::Busy, "busy"},
    {TerminalStatus::Refused, "refused by terminal"},
    {TerminalStatus::LinkError, "link error"},
    {TerminalStatus::Stopped, "stopped"},
    {TerminalStatus::NotRestored, "not restored"},
    {TerminalStatus::ToolError, "tool error"},
}};

}  // namespace

QString statusName(TerminalStatus outcome) {
    for (const auto& [value, name] : kNames) {
        if (value == outcome) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<TerminalStatus> statusNamed(const QString& name) {
    for (const auto& [value, text] : kNames) {
        // Exact, case-sensitive match; any other text gives nullopt.
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

QString changesText(const std::vector<OptionChange>& changes) {
    QStringList parts;
    for (const OptionChange& change : changes) {
        // A change of "A" from "0" to "1" becomes "A: 0 -> 1"; parts are joined with "; ", and an
        // empty list gives an empty text.
        parts.append(QStringLiteral("%1: %2 -> %3").arg(change.name, change.from, change.to));
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace pairvane
