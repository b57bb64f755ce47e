/*
 * Turns each Outcome into the text a report shows, and that text back into the Outcome, by
 * searching one table in both directions. It also joins a list of option changes into one line.
 */
#include "site/terminal_outcome.h"

#include <QStringList>

#include <array>
#include <utility>

namespace pairvane::site {

namespace {

constexpr std::array<std::pair<Outcome, const char*>, 9> kNames{{
    {Outcome::Done, "done"},
    {Outcome::Unchanged, "unchanged"},
    {Outcome::Pending, "needs changes"},
    {Outcome::VerifyFailed, "verify failed"},
    {Outcome::Unreachable, "unreachable"},
    {Outcome::Busy, "busy"},
    {Outcome::Refused, "refused by terminal"},
    {Outcome::LinkError, "link error"},
    {Outcome::Stopped, "stopped"},
}};

}  // namespace

QString outcomeName(Outcome outcome) {
    for (const auto& [value, name] : kNames) {
        if (value == outcome) {
            return QString::fromLatin1(name);
        }
    }
    // An Outcome with no row in kNames gets an empty name.
    return {};
}

std::optional<Outcome> outcomeNamed(const QString& name) {
    for (const auto& [value, text] : kNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

QString changesText(const std::vector<OptionChange>& changes) {
    QStringList parts;
    for (const OptionChange& change : changes) {
        // Each change becomes "name: from -> to", for example "WiegandFmt: 4 -> 5". The changes
        // are joined with "; ", and an empty list gives an empty text.
        parts.append(QStringLiteral("%1: %2 -> %3").arg(change.name, change.from, change.to));
    }
    return parts.join(QStringLiteral("; "));
}

}  // namespace pairvane::site
