#pragma once

// The files a run writes (its report, its backup, discover's CSV) must never be the files it
// works from: a report written over the inventory, or a new backup over the backup being
// restored, would lose the installer's work or the only copy of a terminal's old values. Nor may
// a run find out only at its end that its report cannot be written, after every terminal was
// changed. These checks run before any terminal is dialled.

#include <QString>

#include <optional>

namespace pairvane::site {

// True when both paths name the same file (after following links), or would once created.
bool samePath(const QString& a, const QString& b);

struct RunFiles {
    QString input;      // the inventory (plan, apply) or the backup (restore)
    QString inputKind;  // "inventory" or "backup"
    QString report;     // --report; empty for none
    QString backup;     // --backup (apply, restore); empty for the dated default
};

// The refusal, naming `option` and `path`, when the file could not be written at the end of the
// run: a folder, a folder that does not exist, or a place this process may not write. Found by
// making the replacement file the run would write, and then dropping it, so the check and the
// write cannot disagree; the file itself is left as it is.
std::optional<QString> unwritableOutput(const QString& option, const QString& path);

// The refusal when the report cannot be written, or a file the run writes is one it reads or
// another it writes.
std::optional<QString> outputClash(const RunFiles& files);

// The refusal when discover's --out FILE cannot be written or would write over an inventory whose
// roles someone has already filled in (discover's own CSV, roles still empty, may be written
// over).
std::optional<QString> discoverOutClash(const QString& outPath);

}  // namespace pairvane::site
