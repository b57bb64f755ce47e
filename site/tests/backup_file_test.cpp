// The backup file: a new file every time, appended and synced entry by entry, readable at any
// point it was cut, and a JSON document once finished; a reader that names what it cannot use.

#include "site/backup_file.h"

#include "fuzz/backup_file_checks.h"
#include "tests/support/fuzz_replay.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/resource.h>
#endif

namespace pairvane::site {
namespace {

// Addresses are 127.78.1.host. Even hosts carry the Master profile and odd ones the Slave profile,
// so consecutive entries have different option lists.
BackupEntry entry(int host) {
    return {QStringLiteral("127.78.1.%1").arg(host),
            QStringLiteral("SN%1").arg(host),
            roleProfile(host % 2 == 0 ? Role::Master : Role::Slave),
            {}};
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // A failed open is recorded as a test failure and empty bytes are returned, so the caller's
    // comparison fails too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

BackupContents contentsOf(const std::variant<BackupContents, QString>& read) {
    // A refused read counts as a test failure. The empty contents returned let the test go on and
    // fail its later checks instead of throwing from std::get.
    if (const auto* problem = std::get_if<QString>(&read)) {
        ADD_FAILURE() << problem->toStdString();
        return {};
    }
    return std::get<BackupContents>(read);
}

TEST(BackupFile, EveryEntryIsReadableOnceAddedAndTheFinishedFileIsOneJsonDocument) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    BackupFile backup;
    ASSERT_EQ(backup.create(path), std::nullopt);
    // Right after create, the file already reads as a cut backup with no entries.
    BackupContents read = contentsOf(readBackup(path));
    EXPECT_TRUE(read.cut);
    EXPECT_TRUE(read.entries.empty());

    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(backup.add(entry(i)), std::nullopt);
        // Each add is read back from disk at once, and the file still counts as cut until finish.
        read = contentsOf(readBackup(path));
        EXPECT_TRUE(read.cut);
        ASSERT_EQ(read.entries.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(read.entries.back().serialNumber, QStringLiteral("SN%1").arg(i));
        EXPECT_EQ(read.entries.back().options, entry(i).options);
        EXPECT_EQ(read.entries.back().refusal, QString());
    }
    EXPECT_EQ(backup.finish(), std::nullopt);
    QJsonParseError error{};
    EXPECT_FALSE(QJsonDocument::fromJson(bytesOf(path), &error).isNull())
        << error.errorString().toStdString();
    read = contentsOf(readBackup(path));
    EXPECT_FALSE(read.cut);
    EXPECT_EQ(read.entries.size(), 3u);
    // After finish, add reports a problem.
    EXPECT_TRUE(backup.add(entry(4)).has_value()) << "added to a finished file";
}

TEST(BackupFile, NeverReplacesAFileOrFollowsALinkPlantedUnderItsName) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("earlier-backup.json"));
    // The earlier file's exact bytes are checked after all three attempts, so none may truncate it
    // or write to it.
    const QByteArray earlier = "{\"backup\": [\n]}\n";
    writeBytes(existing, earlier);
    const QString link = dir.filePath(QStringLiteral("link.json"));
    // These are a link to the existing file and a dangling link. create must refuse both, and
    // following the dangling one would have created nowhere.json.
    ASSERT_TRUE(QFile::link(existing, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling.json"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere.json")), dangling));

    for (const QString& path : {existing, link, dangling}) {
        BackupFile backup;
        const auto problem = backup.create(path);
        ASSERT_TRUE(problem.has_value()) << path.toStdString();
        EXPECT_TRUE(problem->contains(path)) << problem->toStdString();
        EXPECT_TRUE(problem->contains(QStringLiteral("already exists"))) << problem->toStdString();
        // A BackupFile whose create failed refuses every add.
        EXPECT_TRUE(backup.add(entry(2)).has_value());
    }
    EXPECT_EQ(bytesOf(existing), earlier);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere.json"))));

    BackupFile elsewhere;
    // A path through folders that do not exist fails with a message naming it.
    const QString unreachable = dir.filePath(QStringLiteral("no/such/folder/backup.json"));
    const auto problem = elsewhere.create(unreachable);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(unreachable));
}

TEST(BackupFile, DefaultNamesCarryTheMillisecondAndProcessAndNeverClash) {
    const QDateTime when(QDate(2026, 12, 13), QTime(10, 15, 0, 7));
    // The name is made of the date, the time to the second, the millisecond as three digits (7
    // becomes 007), the process id, and, when a third argument is given, that number as a counter.
    EXPECT_EQ(defaultBackupName(when, 4242),
              QStringLiteral("pairvane-backup-20261213-101500-007-4242.json"));
    EXPECT_EQ(defaultBackupName(when, 4242, 3),
              QStringLiteral("pairvane-backup-20261213-101500-007-4242-3.json"));

    // Runs of one process within the same millisecond take the next free name.
    QTemporaryDir dir;
    constexpr int kRuns = 5;
    std::vector<std::unique_ptr<BackupFile>> backups;
    std::set<QString> paths;
    // Five BackupFiles in one directory, created in quick succession, must each get a free name;
    // if two shared one, the set of paths would hold fewer than five.
    for (int i = 0; i < kRuns; ++i) {
        backups.push_back(std::make_unique<BackupFile>());
        ASSERT_EQ(backups.back()->createDefault(dir.path()), std::nullopt);
        ASSERT_EQ(backups.back()->add(entry(i)), std::nullopt);
        paths.insert(backups.back()->path());
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRuns));
    backups.clear();  // finishes them
    for (const QString& path : paths) {
        EXPECT_TRUE(path.startsWith(dir.path()));
        const BackupContents read = contentsOf(readBackup(path));
        // Destroying a BackupFile finished its file, so none still reads as cut.
        EXPECT_FALSE(read.cut) << path.toStdString();
        EXPECT_EQ(read.entries.size(), 1u) << path.toStdString();
    }
}

TEST(BackupFile, AFileCutAtAnyByteReadsEveryEntryCompleteBeforeTheCut) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    {
        BackupFile backup;
        ASSERT_EQ(backup.create(path), std::nullopt);
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(backup.add(entry(i)), std::nullopt);
        }
    }
    const QByteArray whole = bytesOf(path);
    // The closing line's "]}" makes the document whole even without its line break.
    const qsizetype wholeFrom = whole.size() - 1;
    for (qsizetype size = 0; size <= whole.size(); ++size) {
        const QByteArray cut = whole.left(size);
        const auto lineBreaks = static_cast<std::size_t>(cut.count('\n'));
        // The first line break ends the opening line, and each later one completes an entry, with
        // at most 3 entries. For example, a prefix with 3 line breaks holds 2 whole entries, and
        // the full file's 5 line breaks still give 3.
        const std::size_t expected = std::min<std::size_t>(3, lineBreaks == 0 ? 0 : lineBreaks - 1);
        const auto read = parseBackup(cut);
        ASSERT_TRUE(std::holds_alternative<BackupContents>(read))
            << size << ": " << std::get<QString>(read).toStdString();
        const BackupContents& contents = std::get<BackupContents>(read);
        EXPECT_EQ(contents.cut, size < wholeFrom) << size;
        ASSERT_EQ(contents.entries.size(), expected) << size;
        for (std::size_t i = 0; i < expected; ++i) {
            EXPECT_EQ(contents.entries[i].address, entry(static_cast<int>(i) + 1).address);
            EXPECT_EQ(contents.entries[i].options, entry(static_cast<int>(i) + 1).options);
        }
    }
    // A damaged entry before the end is no cut: the file is refused.
    QByteArray damaged = whole;
    // This turns the opening brace of a later entry, just after its line break and comma, into
    // '['. The last three bytes, "]}\n", are then cut off, so only the damage, not the cut, can
    // explain a refusal.
    damaged.replace(damaged.indexOf("\n,{") + 2, 1, "[");
    EXPECT_TRUE(std::holds_alternative<QString>(parseBackup(damaged.left(damaged.size() - 3))));
}

TEST(BackupFile, EntriesAddedFromManyThreadsAtOnceAreEachWholeAndSaved) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    BackupFile backup;
    ASSERT_EQ(backup.create(path), std::nullopt);
    constexpr int kThreads = 8;
    constexpr int kEach = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        // Eight threads add 20 entries each into one BackupFile with no locking of their own. The
        // hosts 1 to 160 give distinct addresses, so 160 different addresses read back mean no
        // entry was lost or merged.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (backup.add(entry(t * kEach + i + 1))) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(backup.finish(), std::nullopt);
    const BackupContents read = contentsOf(readBackup(path));
    EXPECT_FALSE(read.cut);
    std::set<QString> addresses;
    for (const BackupEntry& e : read.entries) {
        addresses.insert(e.address);
    }
    EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kThreads * kEach));
}

#ifdef Q_OS_UNIX
// A disk that fills up in the middle of an entry: the process may grow no file past a size.
class FullDisk {
public:
    explicit FullDisk(rlim_t room) {
        // SIGXFSZ is ignored, so writing past the limit fails the write instead of ending the test
        // process. The current limit is kept for the destructor.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &limit_);
        rlimit smaller = limit_;
        // Only the soft limit is lowered, so the destructor can raise it back.
        smaller.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &smaller);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &limit_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit limit_{};
    void (*previous_)(int) = nullptr;
};

TEST(BackupFile, AnEntryTheDiskHasNoRoomForIsNotSavedAndNothingLandsAfterIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    BackupFile backup;
    ASSERT_EQ(backup.create(path), std::nullopt);
    ASSERT_EQ(backup.add(entry(1)), std::nullopt);
    const QByteArray saved = bytesOf(path);
    {
        // The second add must fail partway and leave the file as it was.
        const FullDisk full(static_cast<rlim_t>(saved.size() + 40));  // half an entry's room
        const auto problem = backup.add(entry(2));
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->contains(path)) << problem->toStdString();
        EXPECT_EQ(bytesOf(path), saved) << "cut back to the last whole entry";
    }
    // Room again: still no later entry, so none can land after a lost one.
    const auto later = backup.add(entry(3));
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->contains(QStringLiteral("earlier entry"))) << later->toStdString();
    // finish still closes the document after the one whole entry.
    EXPECT_EQ(backup.finish(), std::nullopt);
    const BackupContents read = contentsOf(readBackup(path));
    EXPECT_FALSE(read.cut);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries.front().address, entry(1).address);
}
#endif

TEST(BackupFile, TheReaderRefusesWhatItCannotUseAndNamesTheEntry) {
    struct Case {
        const char* json;
        const char* fileProblem;  // the whole file is refused with this, or
        const char* refusal;      // the one entry is, with this
    };
    // An entry with a wrong type or no profile option stays in the list with a refusal. An entry
    // without a valid address, a file without a backup list, or text that is not JSON refuses the
    // whole file.
    const Case cases[] = {
        {R"({"backup":[{"address":"127.78.1.2","serialNumber":"S","options":{"WiegandFmt":5}}]})",
         nullptr, "option WiegandFmt in the backup is a number, not text"},
        {R"({"backup":[{"address":"127.78.1.2","serialNumber":7,"options":{"WiegandID":"5"}}]})",
         nullptr, "serialNumber in the backup is a number, not text"},
        {R"({"backup":[{"address":"127.78.1.2","serialNumber":"S","options":["WiegandFmt"]}]})",
         nullptr, "options in the backup are a list, not an object"},
        {R"({"backup":[{"address":"127.78.1.2","serialNumber":"S","options":{"Secret":"1"}}]})",
         nullptr, "holds no profile option"},
        {R"({"backup":[{"address":"127.1","options":{"WiegandID":"5"}}]})",
         "entry 1 has no valid address", nullptr},
        {R"({"backup":[7]})", "entry 1 has no valid address", nullptr},
        {R"({"backup":{}})", "no \"backup\" list", nullptr},
        {"not json", "not JSON", nullptr},
    };
    for (const Case& c : cases) {
        const auto read = parseBackup(QByteArray(c.json));
        if (c.fileProblem != nullptr) {
            ASSERT_TRUE(std::holds_alternative<QString>(read)) << c.json;
            EXPECT_TRUE(std::get<QString>(read).contains(QLatin1String(c.fileProblem)))
                << std::get<QString>(read).toStdString();
            continue;
        }
        const BackupContents contents = contentsOf(read);
        ASSERT_EQ(contents.entries.size(), 1u) << c.json;
        EXPECT_EQ(contents.entries.front().address, QStringLiteral("127.78.1.2"));
        EXPECT_TRUE(contents.entries.front().refusal.contains(QLatin1String(c.refusal)))
            << c.json << ": " << contents.entries.front().refusal.toStdString();
    }

    // Options other than the profile's are ignored; a missing serial number is an empty one.
    const BackupContents usable = contentsOf(parseBackup(
        R"({"backup":[{"address":"127.78.1.2","options":{"WiegandID":"5","Secret":"1"}}]})"));
    ASSERT_EQ(usable.entries.size(), 1u);
    EXPECT_EQ(usable.entries.front().refusal, QString());
    EXPECT_EQ(usable.entries.front().serialNumber, QString());
    EXPECT_EQ(usable.entries.front().options,
              (std::vector<OptionWrite>{{QStringLiteral("WiegandID"), QStringLiteral("5")}}));
}

TEST(BackupFile, AnEntryAtAnAddressThatNamesNoOneHostIsRefusedByName) {
    // Each of these addresses parses but names no one host. The entry carries a refusal, and the
    // file as a whole still reads.
    const std::pair<const char*, const char*> cases[] = {
        {"0.0.0.0", "names no one host"},
        {"255.255.255.255", "the broadcast address"},
        {"239.1.2.3", "a multicast address"},
        {"240.0.0.1", "a reserved address"},
    };
    for (const auto& [address, refusal] : cases) {
        const QByteArray json = QByteArray(R"({"backup":[{"address":")") + address +
                                R"(","serialNumber":"S","options":{"WiegandID":"5"}}]})";
        const BackupContents contents = contentsOf(parseBackup(json));
        ASSERT_EQ(contents.entries.size(), 1u) << address;
        EXPECT_TRUE(contents.entries.front().refusal.contains(QLatin1String(refusal)))
            << address << ": " << contents.entries.front().refusal.toStdString();
    }
}

TEST(BackupFile, TheFuzzersSeedsAndFindingsHoldItsChecks) {
    // This replays the stored fuzz inputs for "backup" through the checks the fuzzer applies.
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "backup", fuzz::checkBackupFile);
}

}  // namespace
}  // namespace pairvane::site
