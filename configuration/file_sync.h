#pragma once

// Puts what was written on the disk itself, not just in the system's cache: the site tool's backup
// entry must survive a power cut or a crash of the machine before its terminal is written, and the
// emulator's state file before it acknowledges a write. Qt has no call
// for this (QFile::flush only hands Qt's buffer to the system), so these wrap the platform's.

#include <QFile>
#include <QString>

#include <optional>

namespace pairvane {

// Syncs an open file's bytes and size. Returns the system's problem when it could not.
std::optional<QString> syncFile(QFile& file);

// Syncs the folder holding `path`, so a file just created there keeps its name after a crash.
std::optional<QString> syncFolderOf(const QString& path);

}  // namespace pairvane
