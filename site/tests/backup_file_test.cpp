// The backup file is a whole JSON document after every entry, so a run cut short at any point
// leaves a backup that restore can read.

#include "site/backup_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pairvane::site {
namespace {

TEST(BackupFile, IsWholeJsonAfterEveryEntryAndReadsBackInProfileOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    BackupFile backup;
    ASSERT_EQ(backup.create(path), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::vector<BackupEntry>>(readBackup(path)));

    const std::vector<OptionWrite> slave = roleProfile(Role::Slave);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(backup.add(
                      {QStringLiteral("127.10.0.%1").arg(i), QStringLiteral("SN%1").arg(i), slave}),
                  std::nullopt);
        const auto read = readBackup(path);
        ASSERT_TRUE(std::holds_alternative<std::vector<BackupEntry>>(read))
            << std::get<QString>(read).toStdString();
        const auto& entries = std::get<std::vector<BackupEntry>>(read);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(entries.back().serialNumber, QStringLiteral("SN%1").arg(i));
        EXPECT_EQ(entries.back().options, slave);
    }
}

TEST(BackupFile, AnUnwritablePlaceIsRefusedByName) {
    QTemporaryDir dir;
    BackupFile backup;
    const QString path = dir.filePath(QStringLiteral("no/such/folder/backup.json"));
    const auto problem = backup.create(path);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(path));
    EXPECT_TRUE(
        backup.add({QStringLiteral("127.10.0.2"), {}, roleProfile(Role::Master)}).has_value());
}

TEST(BackupFile, OnlyProfileOptionsOfValidAddressesAreRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.json"));
    const auto write = [&](const char* text) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    };
    write(R"({"backup":[{"address":"127.10.0.2","options":{"WiegandID":"5","Secret":"1"}}]})");
    const auto read = readBackup(path);
    ASSERT_TRUE(std::holds_alternative<std::vector<BackupEntry>>(read));
    EXPECT_EQ(std::get<std::vector<BackupEntry>>(read).front().options,
              (std::vector<OptionWrite>{{QStringLiteral("WiegandID"), QStringLiteral("5")}}));

    write(R"({"backup":[{"address":"127.1","options":{"WiegandID":"5"}}]})");
    EXPECT_TRUE(std::holds_alternative<QString>(readBackup(path)));
    write(R"({"backup":[{"address":"127.10.0.2","options":{"Secret":"1"}}]})");
    EXPECT_TRUE(std::holds_alternative<QString>(readBackup(path)));
    write("not json");
    EXPECT_TRUE(std::holds_alternative<QString>(readBackup(path)));
}

}  // namespace
}  // namespace pairvane::site
