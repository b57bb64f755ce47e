#include "site/backup_file.h"

#include "terminal_sdk/ipv4_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pairvane::site {

namespace {

constexpr char kHead[] = "{\"backup\": [\n";
// Each entry rewrites this tail, so the file is whole JSON after every add.
constexpr char kTail[] = "\n]}\n";
constexpr qint64 kTailSize = sizeof(kTail) - 1;

}  // namespace

std::optional<QString> BackupFile::create(const QString& path) {
    std::lock_guard lock(mutex_);
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Truncate) ||
        file_.write(QByteArray(kHead) + kTail) < 0 || !file_.flush()) {
        return QStringLiteral("backup file %1: %2").arg(path, file_.errorString());
    }
    count_ = 0;
    return std::nullopt;
}

std::optional<QString> BackupFile::add(const BackupEntry& entry) {
    QJsonObject options;
    for (const OptionWrite& option : entry.options) {
        options.insert(option.name, option.value);
    }
    const QJsonObject object{{QStringLiteral("address"), entry.address},
                             {QStringLiteral("serialNumber"), entry.serialNumber},
                             {QStringLiteral("options"), options}};
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);

    std::lock_guard lock(mutex_);
    if (!file_.isOpen()) {
        return QStringLiteral("no backup file is open");
    }
    const QByteArray text = (count_ == 0 ? QByteArray() : QByteArray(",\n")) + json + kTail;
    if (!file_.seek(file_.size() - kTailSize) || file_.write(text) != text.size() ||
        !file_.flush()) {
        return QStringLiteral("backup file %1: %2").arg(file_.fileName(), file_.errorString());
    }
    ++count_;
    return std::nullopt;
}

std::variant<std::vector<BackupEntry>, QString> readBackup(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("backup file %1: %2").arg(path, file.errorString());
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull()) {
        return QStringLiteral("backup file %1: not JSON (%2)").arg(path, error.errorString());
    }
    if (!document.object().value(QStringLiteral("backup")).isArray()) {
        return QStringLiteral("backup file %1: no \"backup\" list").arg(path);
    }
    // The profile's option names, so a backup cannot make the tool write anything else.
    const std::vector<OptionWrite> profile = roleProfile(Role::Master);
    std::vector<BackupEntry> entries;
    int index = 0;
    for (const QJsonValue& value : document.object().value(QStringLiteral("backup")).toArray()) {
        ++index;
        const QJsonObject object = value.toObject();
        const QString address = object.value(QStringLiteral("address")).toString();
        if (!Ipv4Address::parse(address)) {
            return QStringLiteral("backup file %1: entry %2 has no valid address")
                .arg(path)
                .arg(index);
        }
        BackupEntry entry{address, object.value(QStringLiteral("serialNumber")).toString(), {}};
        const QJsonObject options = object.value(QStringLiteral("options")).toObject();
        for (const OptionWrite& known : profile) {
            if (options.value(known.name).isString()) {
                entry.options.push_back({known.name, options.value(known.name).toString()});
            }
        }
        if (entry.options.empty()) {
            return QStringLiteral("backup file %1: entry %2 (%3) holds no profile option")
                .arg(path)
                .arg(index)
                .arg(address);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace pairvane::site
