#include "fuzz/backup_file_checks.h"

#include "site/backup_file.h"
#include "terminal_sdk/ipv4_address.h"

#include <QSet>

namespace pairvane::fuzz {

namespace {

// The problem with one read, or nothing.
std::string checkContents(const site::BackupContents& contents) {
    QSet<QString> profile;
    for (const OptionWrite& option : roleProfile(Role::Master)) {
        profile.insert(option.name);
    }
    for (const site::BackupEntry& entry : contents.entries) {
        if (!Ipv4Address::parse(entry.address)) {
            return "an entry with an invalid address was returned: " + entry.address.toStdString();
        }
        QSet<QString> seen;
        for (const OptionWrite& option : entry.options) {
            if (!profile.contains(option.name)) {
                return "an option outside the profile was returned: " + option.name.toStdString();
            }
            if (seen.contains(option.name)) {
                return "an option was returned twice: " + option.name.toStdString();
            }
            seen.insert(option.name);
        }
        if (entry.refusal.isEmpty() && entry.options.empty()) {
            return "a usable entry holds no option: " + entry.address.toStdString();
        }
    }
    return {};
}

}  // namespace

std::string checkBackupFile(std::span<const std::uint8_t> bytes) {
    const QByteArray whole(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size()));
    const auto read = site::parseBackup(whole);
    const auto* contents = std::get_if<site::BackupContents>(&read);
    if (contents == nullptr) {
        return std::get<QString>(read).isEmpty() ? "a refusal without a reason" : std::string();
    }
    if (std::string problem = checkContents(*contents); !problem.empty()) {
        return problem;
    }
    // A file that reads whole or cut, cut again at an earlier line break, is a cut file that
    // holds no more entries than before.
    const qsizetype lastBreak = whole.lastIndexOf('\n', whole.size() - 2);
    if (lastBreak < 0) {
        return {};
    }
    const auto shorter = site::parseBackup(whole.left(lastBreak + 1));
    const auto* cut = std::get_if<site::BackupContents>(&shorter);
    if (cut != nullptr && cut->entries.size() > contents->entries.size()) {
        return "cutting the file added entries";
    }
    return {};
}

}  // namespace pairvane::fuzz
