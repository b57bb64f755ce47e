/*
 * Checks the backup reader on arbitrary bytes. checkBackupFile parses them and has checkContents
 * test every returned entry. When the reader marks the file as cut, it parses a shorter copy
 * ending at an earlier line break and compares the two entry counts. A refusal passes only if it
 * carries a reason; an empty string means every property held.
 */
#include "fuzz/backup_file_checks.h"

#include "site/backup_file.h"
#include "terminal_sdk/ipv4_address.h"

#include <QSet>

namespace pairvane::fuzz {

namespace {

// The problem with one read, or nothing.
std::string checkContents(const site::BackupContents& contents) {
    // Allowed option names come from the Master role's profile.
    QSet<QString> profile;
    for (const OptionWrite& option : roleProfile(Role::Master)) {
        profile.insert(option.name);
    }
    for (const site::BackupEntry& entry : contents.entries) {
        if (!Ipv4Address::parse(entry.address)) {
            return "an entry with an invalid address was returned: " + entry.address.toStdString();
        }
        // Duplicates are tracked per entry, so one option may appear once in each of several
        // entries.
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
        // An entry with a refusal may hold no option; an entry without one must hold at least one.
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
        // A refusal passes with any non-empty reason and fails only when its text is empty.
        return std::get<QString>(read).isEmpty() ? "a refusal without a reason" : std::string();
    }
    if (std::string problem = checkContents(*contents); !problem.empty()) {
        return problem;
    }
    // A cut file, cut again at an earlier line break, is read as before less its last entry at
    // most: what a crash a moment earlier would have left.
    const qsizetype lastBreak = whole.lastIndexOf('\n', whole.size() - 2);
    // The second read happens only when the first read was marked cut and an earlier break exists.
    if (!contents->cut || lastBreak < 0) {
        return {};
    }
    const auto shorter = site::parseBackup(whole.left(lastBreak + 1));
    const auto* cut = std::get_if<site::BackupContents>(&shorter);
    if (cut == nullptr) {
        return "cut earlier, a readable cut file was refused: " +
               std::get<QString>(shorter).toStdString();
    }
    const std::size_t before = contents->entries.size();
    // The shorter read must still be marked cut and hold the same count or one fewer: after 5
    // entries, 4 or 5 pass, while 3 or 6 fail.
    if (!cut->cut || cut->entries.size() > before || cut->entries.size() + 1 < before) {
        return "cut earlier, a cut file read " + std::to_string(cut->entries.size()) +
               " entries instead of " + std::to_string(before) + " or one fewer";
    }
    return {};
}

}  // namespace pairvane::fuzz
