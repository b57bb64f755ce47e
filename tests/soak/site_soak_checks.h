#pragma once

// What the site soak holds a run of pairvane-site to, from outside: the terminals' state files
// before and after it, its JSON report, and what the run meant to write.
//
// A run that completed: every terminal's state is its state before the run with the acknowledged
// writes of its report row on top (each write's old value what the state held), and a terminal
// reported done or unchanged holds what the run meant to write. A run killed outright: each
// option of each terminal holds either its old value or the one the run meant to write.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pairvane::testing::soak {

// Option name to value, for one terminal.
using Options = QHash<QString, QString>;
// Terminal address to its options.
using SiteState = QHash<QString, Options>;

struct WrittenOption {
    QString option;
    QString oldValue;
    QString newValue;
};

struct ReportRow {
    QString address;
    QString outcome;
    std::vector<WrittenOption> written;
};

// The rows of a JSON report, or what is wrong with it.
std::optional<std::vector<ReportRow>> readReport(const QString& path, QString* problem);

// The options of every terminal's state file in `stateDir` (terminal-ADDRESS.json), for each of
// `addresses`; a file that cannot be read is a problem naming it.
SiteState readSiteState(const QString& stateDir, const QStringList& addresses,
                        QStringList* problems);

// The checks of a completed run; one line per discrepancy, naming the terminal. `ignored` holds,
// per terminal, options it acknowledges but never stores (a fault of the lab), left out of every
// comparison.
QStringList checkCompletedRun(const SiteState& before, const SiteState& after,
                              const std::vector<ReportRow>& rows, const SiteState& meant,
                              const QHash<QString, QStringList>& ignored);

// The check of a run killed outright.
QStringList checkKilledRun(const SiteState& before, const SiteState& after, const SiteState& meant,
                           const QHash<QString, QStringList>& ignored);

// The complete backup entries in a backup file: lines that hold one JSON object with an address
// and options, as the tool appends them. Counted to know what restore must accept.
int completeBackupEntries(const QString& path);

}  // namespace pairvane::testing::soak
