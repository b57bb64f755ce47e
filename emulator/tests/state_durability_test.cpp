// The emulator's promise that an acknowledged write is on disk, and that a write the disk cannot
// take is refused with the old state kept. The emulator runs as a child process with a stand-in
// for the C library's write, fsync and rename (state_io_shim.cpp) that records what reached the
// disk and can make the disk full; where the test may mount one, a tiny tmpfs fills up for real.

#include "emulator/terminal_state.h"
#include "emulator/tests/raw_client.h"
#include "tests/support/emulator_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace pairvane::emulator {
namespace {

using pairvane::testing::EmulatorProcess;
using protocol::Status;
using testing::RawClient;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StateDurability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        stateFile_ = dir_.filePath(QStringLiteral("terminal-state.json"));
    }

    // Starts an emulator on the test's state file with the stand-in loaded.
    std::unique_ptr<EmulatorProcess> startEmulator() {
        auto emulator = std::make_unique<EmulatorProcess>(stateFile_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PAIRVANE_STATE_IO_SHIM));
        environment.insert(QStringLiteral("PAIRVANE_TEST_IO_LOG"), ioLog());
        environment.insert(QStringLiteral("PAIRVANE_TEST_FULL_DISK"), fullDiskFlag());
        emulator->process().setProcessEnvironment(environment);
        return emulator;
    }

    static std::unique_ptr<RawClient> linked(const EmulatorProcess& emulator) {
        auto client = std::make_unique<RawClient>();
        EXPECT_TRUE(client->connectTo(emulator.address(), emulator.port()));
        const auto hello = client->call(protocol::HelloRequest{1, "durability test"});
        EXPECT_TRUE(hello.has_value() && hello->status == Status::Ok);
        return client;
    }

    static std::optional<std::string> readOption(RawClient& client, const std::string& name) {
        const auto reply = client.call(protocol::ReadOptionRequest{1, name});
        return reply && reply->status == Status::Ok ? std::optional(reply->text) : std::nullopt;
    }

    void fillDisk(bool full) const {
        if (full) {
            QFile flag(fullDiskFlag());
            ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::remove(fullDiskFlag()));
        }
    }

    QStringList ioLines() const {
        return QString::fromUtf8(fileBytes(ioLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString ioLog() const { return dir_.filePath(QStringLiteral("io.log")); }
    QString fullDiskFlag() const { return dir_.filePath(QStringLiteral("disk-is-full")); }

    QTemporaryDir dir_;
    QString stateFile_;
};

TEST_F(StateDurability, TheOkGoesOutOnlyAfterTheFileTheRenameAndTheFolderAreSynced) {
    auto emulator = startEmulator();
    ASSERT_TRUE(emulator->start()) << emulator->errorText().toStdString();
    auto client = linked(*emulator);
    ASSERT_TRUE(QFile::remove(ioLog()));  // only what this write does

    const auto reply = client->call(protocol::WriteOptionRequest{1, "WiegandID", "4242"});
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->status, Status::Ok);

    // Read at the moment of the OK: a power cut now must find the value on the disk.
    const QString folder = QFileInfo(stateFile_).canonicalPath();
    const QString temporary = folder + QStringLiteral("/terminal-state.json.saving");
    const QString state = folder + QStringLiteral("/terminal-state.json");
    EXPECT_EQ(ioLines(), (QStringList{QStringLiteral("fsync ") + temporary,
                                      QStringLiteral("rename %1 %2").arg(temporary, state),
                                      QStringLiteral("fsync ") + folder}));
    EXPECT_TRUE(fileBytes(stateFile_).contains("4242"));
}

TEST_F(StateDurability, AFullDiskGetsRejectedAndLeavesTheFileAndTheValueAsTheyWere) {
    auto emulator = startEmulator();
    ASSERT_TRUE(emulator->start()) << emulator->errorText().toStdString();
    auto client = linked(*emulator);
    ASSERT_EQ(client->call(protocol::WriteOptionRequest{1, "WiegandID", "11"})->status, Status::Ok);
    const QByteArray before = fileBytes(stateFile_);

    fillDisk(true);
    const auto reply = client->call(protocol::WriteOptionRequest{1, "WiegandID", "22"});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, Status::Rejected);
    EXPECT_NE(reply->text.find("No space left on device"), std::string::npos) << reply->text;
    EXPECT_EQ(fileBytes(stateFile_), before);
    EXPECT_FALSE(QFile::exists(temporaryStatePath(stateFile_)));
    EXPECT_EQ(readOption(*client, "WiegandID"), "11");  // in memory too

    // Room again: the same write goes through.
    fillDisk(false);
    EXPECT_EQ(client->call(protocol::WriteOptionRequest{1, "WiegandID", "33"})->status, Status::Ok);
    fillDisk(true);
    EXPECT_EQ(client->call(protocol::WriteOptionRequest{1, "WiegandID", "44"})->status,
              Status::Rejected);

    emulator->kill();
    auto again = startEmulator();
    ASSERT_TRUE(again->start()) << again->errorText().toStdString();
    auto next = linked(*again);
    EXPECT_EQ(readOption(*next, "WiegandID"), "33");
}

TEST_F(StateDurability, OnAFullDiskNoEmptyStateFileIsCreated) {
    fillDisk(true);
    auto emulator = startEmulator();
    EXPECT_FALSE(emulator->start());
    EXPECT_TRUE(emulator->errorText().contains(QStringLiteral("No space left on device")))
        << emulator->errorText().toStdString();
    EXPECT_FALSE(QFile::exists(stateFile_));
    EXPECT_FALSE(QFile::exists(temporaryStatePath(stateFile_)));
}

// The same on a real file system that fills up: a tmpfs of 64 KiB that the test mounts when it may
// (as root with the capability to mount; skipped otherwise, the stand-in above covers the rest)
// and always unmounts.
class TinyFileSystem {
public:
    explicit TinyFileSystem(const QString& folder) : folder_(QFile::encodeName(folder)) {
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~TinyFileSystem() {
        if (mounted_) {
            ::umount2(folder_.constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

    // Writes a file until the file system is full; false if it never fills.
    static bool fill(const QString& file) {
        QFile filler(file);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 64; ++i) {  // 256 KiB: more than the file system holds
            if (filler.write(block) != block.size()) {
                return true;
            }
        }
        return false;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

TEST_F(StateDurability, OnARealFullFileSystemTheWriteIsRejectedAndTheFileKept) {
    const QString folder = dir_.filePath(QStringLiteral("tiny"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("tiny")));
    TinyFileSystem fileSystem(folder);
    if (!fileSystem.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    stateFile_ = folder + QStringLiteral("/terminal-state.json");
    const QString filler = folder + QStringLiteral("/filler");
    {
        auto emulator = startEmulator();
        ASSERT_TRUE(emulator->start()) << emulator->errorText().toStdString();
        auto client = linked(*emulator);
        ASSERT_EQ(client->call(protocol::WriteOptionRequest{1, "WiegandID", "11"})->status,
                  Status::Ok);
        const QByteArray before = fileBytes(stateFile_);
        ASSERT_TRUE(TinyFileSystem::fill(filler));

        const auto reply = client->call(protocol::WriteOptionRequest{1, "WiegandID", "22"});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, Status::Rejected);
        EXPECT_NE(reply->text.find("No space left on device"), std::string::npos) << reply->text;
        EXPECT_EQ(fileBytes(stateFile_), before);
        EXPECT_FALSE(QFile::exists(temporaryStatePath(stateFile_)));
        EXPECT_EQ(readOption(*client, "WiegandID"), "11");
        emulator->stop();
    }
    ASSERT_TRUE(QFile::remove(filler));  // room for the next emulator's lock file
    auto again = startEmulator();
    ASSERT_TRUE(again->start()) << again->errorText().toStdString();
    auto next = linked(*again);
    EXPECT_EQ(readOption(*next, "WiegandID"), "11");
    again->stop();
}

}  // namespace
}  // namespace pairvane::emulator

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
