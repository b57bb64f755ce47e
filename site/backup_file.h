#pragma once

// The run's backup: every terminal's profile options as they were before anything was written,
// one entry per terminal by address and serial number. The file is only ever appended to, one
// line per entry, and is a JSON document once the run has finished:
//
//   {"backup": [
//   {"address": "...", "serialNumber": "...", "options": {"Name": "value", ...}}
//   ,{"address": "...", ...}
//   ]}
//
// The file is new (an existing one is never replaced), and an entry is on the disk, synced,
// before add() returns, so a write is never made without its backup. A run cut short at any
// point (a crash, a power cut, a full disk) leaves every entry before that point whole: the file
// then lacks its closing line, and readBackup() reads the complete entries and says it was cut.

#include "configuration/role_profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace pairvane::site {

struct BackupEntry {
    QString address;
    QString serialNumber;              // empty when it could not be read
    std::vector<OptionWrite> options;  // in profile order
    // (read) Why the entry must not be written back, e.g. a value that is not text; empty when
    // it may.
    QString refusal;
};

// "pairvane-backup-yyyyMMdd-HHmmss-zzz-PID.json", with "-N" before ".json" from attempt 2 on.
QString defaultBackupName(const QDateTime& when, qint64 processId, int attempt = 1);

class BackupFile {
public:
    BackupFile() = default;
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;
    ~BackupFile();  // finish()es a file still open

    // Creates the file, which must not exist yet. Returns the problem, naming the file, when it
    // cannot (an existing file is left as it is).
    std::optional<QString> create(const QString& path);

    // Creates a new file with defaultBackupName() in `folder`, for this moment and process,
    // trying the next attempt while a name is taken.
    std::optional<QString> createDefault(const QString& folder);

    // Appends one entry and syncs it to the disk; safe to call from several threads at once
    // (entries arriving together share one sync). Returns the problem when the entry is not
    // saved. After a failed append the file is cut back to its last whole entry and no later
    // entry is saved in this run.
    std::optional<QString> add(const BackupEntry& entry);

    // Writes the closing line, syncs and closes. Returns the problem when the closing line could
    // not be written; the file then still holds every entry saved, as a cut file.
    std::optional<QString> finish();

    QString path() const { return path_; }

private:
    struct Batch {
        QByteArray text;
        int entries = 0;
        bool done = false;
        std::optional<QString> problem;
    };

    std::optional<QString> append(const QByteArray& text);
    QString problem(const QString& what) const;

    std::mutex mutex_;
    std::condition_variable written_;
    QFile file_;
    QString path_;
    qint64 goodEnd_ = 0;           // the end of the last whole, synced line
    std::int64_t queued_ = 0;      // entries in the file or on their way there
    bool writing_ = false;         // one add() writes a batch at a time
    std::shared_ptr<Batch> open_;  // entries waiting for the next write
    QString broken_;               // why no further entry is saved
};

struct BackupContents {
    std::vector<BackupEntry> entries;
    // The file ends before its closing line: its run did not finish (or is still running), and
    // the entries are those complete before the end.
    bool cut = false;
};

// Reads a backup from its bytes; the problem when they are not one. An entry with a valid
// address but unusable contents (a value that is not text, no profile option) is returned with
// its refusal, so it can be named. Options other than the profile's are ignored, so a backup
// cannot make the tool write anything else.
std::variant<BackupContents, QString> parseBackup(const QByteArray& bytes);

// Reads a backup file; a message naming the file and the problem when it is not one.
std::variant<BackupContents, QString> readBackup(const QString& path);

}  // namespace pairvane::site
