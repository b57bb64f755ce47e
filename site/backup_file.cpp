#include "site/backup_file.h"

#include "configuration/file_sync.h"
#include "terminal_sdk/ipv4_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pairvane::site {

namespace {

constexpr char kHead[] = "{\"backup\": [\n";
constexpr char kClosing[] = "]}\n";
// Far above any site's backup (an entry is some 400 bytes), far below what a reader can hold.
constexpr qint64 kMaxBackupBytes = 64 * 1024 * 1024;
// Names tried by createDefault() before it gives up: only a folder full of this very second's,
// millisecond's and process's backups would take them all.
constexpr int kMaxNameAttempts = 1000;

QByteArray entryLine(const BackupEntry& entry) {
    QJsonObject options;
    for (const OptionWrite& option : entry.options) {
        options.insert(option.name, option.value);
    }
    const QJsonObject object{{QStringLiteral("address"), entry.address},
                             {QStringLiteral("serialNumber"), entry.serialNumber},
                             {QStringLiteral("options"), options}};
    // Compact JSON escapes every control character, so the entry is one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("true or false");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("text");
        case QJsonValue::Array:
            return QStringLiteral("a list");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("missing");
}

// One entry of the list; the problem when it cannot even be named by its address.
std::variant<BackupEntry, QString> entryFrom(const QJsonValue& value, int index,
                                             const std::vector<OptionWrite>& profile) {
    const QJsonObject object = value.toObject();
    const QString address = object.value(QStringLiteral("address")).toString();
    if (!value.isObject() || !Ipv4Address::parse(address)) {
        return QStringLiteral("entry %1 has no valid address").arg(index);
    }
    BackupEntry entry{address, {}, {}, {}};
    QStringList refusals;
    // A backup edited by hand could name a broadcast or a network address: restore dials none.
    if (const auto notOneHost = notUnicast(*Ipv4Address::parse(address))) {
        refusals.append(*notOneHost);
    }
    const QJsonValue serial = object.value(QStringLiteral("serialNumber"));
    if (serial.isString()) {
        entry.serialNumber = serial.toString();
    } else if (!serial.isUndefined()) {
        refusals.append(
            QStringLiteral("its serialNumber in the backup is %1, not text").arg(typeName(serial)));
    }
    const QJsonValue options = object.value(QStringLiteral("options"));
    if (!options.isObject()) {
        refusals.append(QStringLiteral("its options in the backup are %1, not an object")
                            .arg(typeName(options)));
    }
    for (const OptionWrite& known : profile) {
        const QJsonValue option = options.toObject().value(known.name);
        if (option.isString()) {
            entry.options.push_back({known.name, option.toString()});
        } else if (!option.isUndefined()) {
            refusals.append(QStringLiteral("its option %1 in the backup is %2, not text")
                                .arg(known.name, typeName(option)));
        }
    }
    if (refusals.isEmpty() && entry.options.empty()) {
        refusals.append(QStringLiteral("its entry in the backup holds no profile option"));
    }
    entry.refusal = refusals.join(QStringLiteral("; "));
    return entry;
}

// The entries of a file whose closing line is missing: the header, then every line that ends
// in a line break. A last line without one is an entry whose append never finished.
std::variant<QJsonArray, QString> completeLines(const QByteArray& bytes, const QString& notJson) {
    const QByteArray head(kHead);
    if (!bytes.startsWith(head)) {
        if (head.startsWith(bytes)) {
            return QJsonArray();  // cut inside the header
        }
        return notJson;
    }
    QJsonArray list;
    qsizetype pos = head.size();
    for (qsizetype end = bytes.indexOf('\n', pos); end >= 0; end = bytes.indexOf('\n', pos)) {
        QByteArray line = bytes.mid(pos, end - pos);
        pos = end + 1;
        const bool first = list.isEmpty();
        if (line + '\n' == kClosing || (!first && !line.startsWith(','))) {
            return notJson;  // a closing line, yet no whole document: something else is wrong
        }
        QJsonParseError error{};
        const QJsonDocument entry = QJsonDocument::fromJson(first ? line : line.mid(1), &error);
        if (!entry.isObject()) {
            return QStringLiteral("entry %1 is damaged: %2")
                .arg(list.size() + 1)
                .arg(entry.isNull() ? error.errorString() : QStringLiteral("not an object"));
        }
        list.append(entry.object());
    }
    return list;
}

}  // namespace

QString defaultBackupName(const QDateTime& when, qint64 processId, int attempt) {
    return QStringLiteral("pairvane-backup-%1-%2%3.json")
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
        .arg(processId)
        .arg(attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString());
}

BackupFile::~BackupFile() {
    finish();
}

QString BackupFile::problem(const QString& what) const {
    return QStringLiteral("backup file %1: %2").arg(path_, what);
}

std::optional<QString> BackupFile::create(const QString& path) {
    std::lock_guard lock(mutex_);
    if (file_.isOpen()) {
        return problem(QStringLiteral("another backup file is open"));
    }
    path_ = path;
    file_.setFileName(path);
    // NewOnly creates the file exclusively (O_EXCL): an existing file, or a link planted under
    // the name, is never opened, let alone emptied.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink()) {
            return problem(
                QStringLiteral("that file already exists; a backup is never written "
                               "over another file: choose another name"));
        }
        return problem(file_.errorString());
    }
    const QByteArray head(kHead);
    std::optional<QString> failed;
    if (file_.write(head) != head.size()) {
        failed = file_.errorString();
    } else if (auto unsynced = syncFile(file_)) {
        failed = unsynced;
    } else if (auto unnamed = syncFolderOf(path)) {
        failed = QStringLiteral("its folder could not be synced: %1").arg(*unnamed);
    }
    if (failed) {
        file_.close();
        file_.remove();  // our own new file, holding no entry
        return problem(*failed);
    }
    goodEnd_ = head.size();
    queued_ = 0;
    broken_.clear();
    return std::nullopt;
}

std::optional<QString> BackupFile::createDefault(const QString& folder) {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 processId = QCoreApplication::applicationPid();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const QString path =
            QDir::cleanPath(QDir(folder).filePath(defaultBackupName(now, processId, attempt)));
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            continue;
        }
        auto failed = create(path);
        // Another run may have taken the name between the look and the creation.
        if (!failed || !(QFileInfo(path).exists() || QFileInfo(path).isSymLink())) {
            return failed;
        }
    }
    return QStringLiteral("backup file in %1: no free name after %2 attempts")
        .arg(QDir(folder).absolutePath())
        .arg(kMaxNameAttempts);
}

std::optional<QString> BackupFile::append(const QByteArray& text) {
    QString why;
    if (file_.write(text) == text.size()) {
        const auto unsynced = syncFile(file_);
        if (!unsynced) {
            goodEnd_ += text.size();
            return std::nullopt;
        }
        why = *unsynced;
    } else {
        why = file_.errorString();
    }
    // Back to the end of the last whole entry, so the file never holds half an entry, and
    // nothing is ever appended after one.
    file_.resize(goodEnd_);
    file_.seek(goodEnd_);
    syncFile(file_);
    return why;
}

std::optional<QString> BackupFile::add(const BackupEntry& entry) {
    const QByteArray line = entryLine(entry);
    std::unique_lock lock(mutex_);
    if (!file_.isOpen()) {
        return QStringLiteral("no backup file is open");
    }
    if (!broken_.isEmpty()) {
        return broken_;
    }
    if (!open_) {
        open_ = std::make_shared<Batch>();
    }
    const std::shared_ptr<Batch> batch = open_;
    batch->text += (queued_ == 0 ? QByteArray() : QByteArray(",")) + line + '\n';
    ++batch->entries;
    ++queued_;
    // The first waiter that finds no write going on writes every entry waiting, ours among them;
    // the others wait for that write's outcome.
    while (!batch->done) {
        if (writing_) {
            written_.wait(lock);
            continue;
        }
        writing_ = true;
        open_.reset();
        const QString broken = broken_;
        lock.unlock();
        const std::optional<QString> why =
            broken.isEmpty() ? append(batch->text) : std::optional<QString>(broken);
        lock.lock();
        writing_ = false;
        if (!broken.isEmpty()) {
            batch->problem = broken;
        } else if (why) {
            batch->problem = problem(*why);
            broken_ = problem(QStringLiteral("an earlier entry could not be saved (%1); no later "
                                             "entry is saved in this run")
                                  .arg(*why));
        }
        batch->done = true;
        written_.notify_all();
    }
    return batch->problem;
}

std::optional<QString> BackupFile::finish() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return !writing_ && !open_; });
    if (!file_.isOpen()) {
        return std::nullopt;
    }
    std::optional<QString> failed;
    const QByteArray closing(kClosing);
    if (file_.size() != goodEnd_) {
        // A failed append could not be cut back: a closing line after it would hide the whole
        // entries before it in a damaged document, so the file stays a cut one.
        failed = problem(QStringLiteral("ends in half an entry that could not be removed"));
    } else if (file_.write(closing) != closing.size()) {
        failed = problem(file_.errorString());
    } else if (auto unsynced = syncFile(file_)) {
        failed = problem(*unsynced);
    }
    if (failed) {
        file_.resize(goodEnd_);
        syncFile(file_);
    }
    file_.close();
    return failed;
}

std::variant<BackupContents, QString> parseBackup(const QByteArray& bytes) {
    if (bytes.size() > kMaxBackupBytes) {
        return QStringLiteral("larger than %1 bytes").arg(kMaxBackupBytes);
    }
    BackupContents contents;
    QJsonArray list;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isNull()) {
        const QJsonValue backup = document.object().value(QStringLiteral("backup"));
        if (!backup.isArray()) {
            return QStringLiteral("no \"backup\" list");
        }
        list = backup.toArray();
    } else {
        auto lines = completeLines(bytes, QStringLiteral("not JSON (%1)").arg(error.errorString()));
        if (auto* problem = std::get_if<QString>(&lines)) {
            return *problem;
        }
        list = std::get<QJsonArray>(lines);
        contents.cut = true;
    }
    // The profile's option names, so a backup cannot make the tool write anything else.
    const std::vector<OptionWrite> profile = roleProfile(Role::Master);
    int index = 0;
    for (const QJsonValue& value : list) {
        auto entry = entryFrom(value, ++index, profile);
        if (auto* problem = std::get_if<QString>(&entry)) {
            return *problem;
        }
        contents.entries.push_back(std::move(std::get<BackupEntry>(entry)));
    }
    return contents;
}

std::variant<BackupContents, QString> readBackup(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("backup file %1: %2").arg(path, file.errorString());
    }
    const QByteArray bytes = file.read(kMaxBackupBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("backup file %1: %2").arg(path, file.errorString());
    }
    auto parsed = parseBackup(bytes);
    if (auto* problem = std::get_if<QString>(&parsed)) {
        return QStringLiteral("backup file %1: %2").arg(path, *problem);
    }
    return parsed;
}

}  // namespace pairvane::site
