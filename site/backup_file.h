#pragma once

// The run's backup: every terminal's profile options as they were before anything was written,
// one entry per terminal by address and serial number, in a JSON file:
//
//   {"backup": [ {"address": "...", "serialNumber": "...", "options": {"Name": "value", ...}}, ...
//   ]}
//
// An entry is on disk before add() returns, so a write is never made without its backup. The file
// stays a complete JSON document after every entry.

#include "configuration/role_profile.h"

#include <QFile>
#include <QString>

#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace pairvane::site {

struct BackupEntry {
    QString address;
    QString serialNumber;
    std::vector<OptionWrite> options;  // in profile order
};

class BackupFile {
public:
    // Creates (or empties) the file. Returns the problem, naming the file, when it cannot.
    std::optional<QString> create(const QString& path);

    // Appends one entry and flushes it to disk; safe to call from several threads at once.
    // Returns the problem when the entry could not be saved.
    std::optional<QString> add(const BackupEntry& entry);

    QString path() const { return file_.fileName(); }

private:
    std::mutex mutex_;
    QFile file_;
    int count_ = 0;
};

// Reads a backup file; a message naming the file and the problem when it is not one.
std::variant<std::vector<BackupEntry>, QString> readBackup(const QString& path);

}  // namespace pairvane::site
