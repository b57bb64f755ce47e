#pragma once

// Running pairvane-site for a figure: one whole run, timed from its start to its exit, with its
// peak memory, and the files it is given.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <variant>

namespace pairvane::bench {

struct SiteRun {
    QString out;
    double seconds = 0;
    double peakMb = 0;  // VmHWM as last seen while it ran; 0 where /proc cannot tell
};

// Runs `program` with `args` in `dir` to its end (at most 300 s); what went wrong, naming the
// command, when it did not start, took longer or ended with a status not in `okStatuses`.
std::variant<SiteRun, QString> runSite(const QString& program, const QString& dir,
                                       const QStringList& args, const QList<int>& okStatuses = {0});

// A run counts only if it set up every terminal: nothing when the JSON report at `reportPath` has
// `terminals` rows, each done or unchanged; otherwise what it holds instead.
std::optional<QString> notAllDone(const QString& reportPath, int terminals);

// An inventory CSV in `dir`, the roles alternating master and slave; its path.
QString writeInventory(const QString& dir, const QString& name, const QStringList& addresses);

// A folder on tmpfs when the system has one, so the terminals' state writes cost what the
// network delay stands for and no disk time.
std::unique_ptr<QTemporaryDir> stateFolder();

// The lab, the delay line and the tool each hold a few descriptors per terminal: raises this
// process's soft descriptor limit towards the hard one for `terminals`, before any of them starts,
// so that the lab and the tool inherit it. What stood in the way, if anything.
std::optional<QString> raiseDescriptorLimit(int terminals);

}  // namespace pairvane::bench
