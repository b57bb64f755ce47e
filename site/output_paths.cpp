/*
 * Checks, before a run contacts any terminal, that the files it will write can be written and are
 * neither the files it reads nor each other. samePath compares two paths, and unwritableOutput
 * probes one output by opening its replacement file. outputClash applies both to a run's input,
 * report and backup, and discoverOutClash guards discover's --out against an inventory already
 * filled in.
 */
#include "site/output_paths.h"

#include "site/inventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <variant>

namespace pairvane::site {

bool samePath(const QString& a, const QString& b) {
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Canonical paths resolve links but exist only for existing files; otherwise both paths are
    // compared cleaned and absolute, e.g. "logs/../r.json" and "./r.json" in the same folder
    // match.
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

std::optional<QString> unwritableOutput(const QString& option, const QString& path) {
    const auto refusal = [&](const QString& what) {
        return QStringLiteral("%1 %2: %3; nothing was done").arg(option, path, what);
    };
    const QFileInfo file(path);
    if (file.isDir()) {
        return refusal(QStringLiteral("that is a folder, not a file"));
    }
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists()) {
        return refusal(QStringLiteral("the folder %1 does not exist").arg(folder.filePath()));
    }
    if (!folder.isDir()) {
        return refusal(QStringLiteral("%1 is not a folder").arg(folder.filePath()));
    }
    // QSaveFile writes to a temporary file next to the target, so opening it tests the folder's
    // permissions without touching an existing file.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        return refusal(QStringLiteral("cannot be written: %1").arg(probe.errorString()));
    }
    probe.cancelWriting();  // the replacement is removed, the file left as it was
    return std::nullopt;
}

std::optional<QString> outputClash(const RunFiles& files) {
    const auto refusal = [](const QString& option, const QString& path, const QString& what) {
        return QStringLiteral("%1 %2: that is %3; nothing was done: choose another file name")
            .arg(option, path, what);
    };
    if (!files.report.isEmpty() && samePath(files.report, files.input)) {
        return refusal(QStringLiteral("--report"), files.report,
                       QStringLiteral("the %1 this run reads").arg(files.inputKind));
    }
    if (!files.backup.isEmpty() && samePath(files.backup, files.input)) {
        return refusal(QStringLiteral("--backup"), files.backup,
                       QStringLiteral("the %1 this run reads").arg(files.inputKind));
    }
    if (!files.report.isEmpty() && !files.backup.isEmpty() &&
        samePath(files.report, files.backup)) {
        return refusal(QStringLiteral("--report"), files.report,
                       QStringLiteral("the backup this run writes"));
    }
    // Reached only when no clash was found, so the first refusal found is the one reported.
    if (!files.report.isEmpty()) {
        return unwritableOutput(QStringLiteral("--report"), files.report);
    }
    return std::nullopt;
}

std::optional<QString> discoverOutClash(const QString& outPath) {
    if (!outPath.isEmpty()) {
        if (auto problem = unwritableOutput(QStringLiteral("--out"), outPath)) {
            return problem;
        }
    }
    QFile existing(outPath);
    // A --out file that is missing or cannot be read has nothing to protect.
    if (outPath.isEmpty() || !existing.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto parsed = parseInventory(QString::fromUtf8(existing.readAll()));
    const auto* entries = std::get_if<std::vector<InventoryEntry>>(&parsed);
    // discover's own CSV, with its roles still empty, fails parseInventory and so may be written
    // over; only a file that parses as a complete inventory is refused.
    if (entries == nullptr || entries->empty()) {
        return std::nullopt;
    }
    return QStringLiteral(
               "--out %1: that file is an inventory with roles filled in (%2 "
               "terminals); nothing was done: choose another file name")
        .arg(outPath)
        .arg(entries->size());
}

}  // namespace pairvane::site
