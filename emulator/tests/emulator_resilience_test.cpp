// The emulator program against what its surroundings do to it: files planted beside its state
// file, a lab terminal whose file or address is taken away while it restarts, and a reader of
// its event log that reads nothing. Run as a child process on loopback, every wait bounded.

#include "emulator/terminal_state.h"
#include "emulator/tests/raw_client.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#endif

namespace pairvane::emulator {
namespace {

using pairvane::testing::EmulatorProcess;
using pairvane::testing::emulatorTestAddress;
using protocol::Status;
using testing::RawClient;

const protocol::HelloRequest kHello{1, "resilience test"};

std::optional<Status> statusOf(const std::optional<testing::Answer>& answer) {
    return answer ? std::optional(answer->status) : std::nullopt;
}

std::optional<std::string> readOption(RawClient& client, const std::string& name) {
    const auto reply = client.call(protocol::ReadOptionRequest{1, name});
    return reply && reply->status == Status::Ok ? std::optional(reply->text) : std::nullopt;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until `emulator`'s log holds `text`; its position or -1.
qsizetype waitForLog(EmulatorProcess& emulator, const QString& text, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype at = emulator.log().indexOf(text);
        if (at >= 0 || deadline.hasExpired()) {
            return at;
        }
        QThread::msleep(20);
    }
}

#ifdef Q_OS_UNIX
struct Planted {
    const char* what;
    // Puts something at `temporary`; `outside` is a file of the test's own beside the state file.
    std::function<void(const QByteArray& temporary, const QByteArray& outside)> plant;
    bool outsideExists;  // whether `outside` is there before the write
};

void PrintTo(const Planted& row, std::ostream* os) {
    *os << row.what;
}

class PlantedTemporaryFile : public ::testing::TestWithParam<Planted> {};

// Whatever stands where the emulator writes its next state, the write goes to a new file of its
// own: a link's target is left as it was (or not created), a FIFO does not block it.
TEST_P(PlantedTemporaryFile, NeitherRedirectsNorBlocksTheWrite) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    const QString stateFile = emulator.stateFile();
    const QString outside = QFileInfo(stateFile).dir().filePath(QStringLiteral("outside.txt"));
    if (GetParam().outsideExists) {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the emulator's");
    }
    ::chmod(QFile::encodeName(stateFile).constData(), 0640);
    GetParam().plant(QFile::encodeName(temporaryStatePath(stateFile)), QFile::encodeName(outside));

    RawClient client;
    ASSERT_TRUE(client.connectTo(emulator.address(), emulator.port()));
    ASSERT_EQ(statusOf(client.call(kHello)), Status::Ok);
    EXPECT_EQ(statusOf(client.call(protocol::WriteOptionRequest{1, "WiegandID", "4321"})),
              Status::Ok);
    EXPECT_EQ(readOption(client, "WiegandID"), "4321");

    if (GetParam().outsideExists) {
        EXPECT_EQ(fileBytes(outside), "not the emulator's");
    } else {
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
    const QFileInfo saved(stateFile);
    EXPECT_FALSE(saved.isSymLink());
    EXPECT_TRUE(saved.isFile());
    EXPECT_TRUE(fileBytes(stateFile).contains("\"4321\""));
    EXPECT_EQ(saved.permissions() &
                  (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions{});
    EXPECT_FALSE(QFileInfo::exists(temporaryStatePath(stateFile)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlantedTemporaryFile,
    ::testing::Values(Planted{"LinkToAFile",
                              [](const QByteArray& temporary, const QByteArray& outside) {
                                  ASSERT_EQ(::symlink(outside.constData(), temporary.constData()),
                                            0);
                              },
                              true},
                      Planted{"LinkToNothing",
                              [](const QByteArray& temporary, const QByteArray& outside) {
                                  ASSERT_EQ(::symlink(outside.constData(), temporary.constData()),
                                            0);
                              },
                              false},
                      Planted{"Fifo",
                              [](const QByteArray& temporary, const QByteArray&) {
                                  ASSERT_EQ(::mkfifo(temporary.constData(), 0600), 0);
                              },
                              false}),
    [](const auto& info) { return std::string(info.param.what); });
#endif

struct LabFailure {
    const char* what;
    // Takes the terminal's state file or address away while it restarts.
    std::function<void(const QString& stateFile, const QString& address,
                       std::unique_ptr<QTcpServer>& squatter)>
        takeAway;
    const char* logged;  // what the log says of that terminal going down
    int firstHost;       // the lab's first address in the block: rows may run side by side
};

void PrintTo(const LabFailure& row, std::ostream* os) {
    *os << row.what;
}

class OneLabTerminalFails : public ::testing::TestWithParam<LabFailure> {};

// One terminal of a lab that cannot come back from a restart goes down with a line in the log; the
// process and every other terminal carry on answering.
TEST_P(OneLabTerminalFails, AndTheRestOfTheLabCarriesOn) {
    const QString first = emulatorTestAddress(GetParam().firstHost);
    const QString failing = emulatorTestAddress(GetParam().firstHost + 1);
    const QString last = emulatorTestAddress(GetParam().firstHost + 2);
    EmulatorProcess lab;
    ASSERT_TRUE(lab.startLab(first + u'-' + last,
                             {QStringLiteral("--restart-seconds"), QStringLiteral("1")}))
        << lab.errorText().toStdString();
    const int port = lab.port();

    RawClient restarting;
    ASSERT_TRUE(restarting.connectTo(failing, port));
    ASSERT_EQ(statusOf(restarting.call(kHello)), Status::Ok);
    ASSERT_EQ(statusOf(restarting.call(protocol::RestartRequest{1})), Status::Ok);
    std::unique_ptr<QTcpServer> squatter;
    GetParam().takeAway(lab.labStateFile(failing), failing, squatter);

    ASSERT_GE(waitForLog(lab, failing + QStringLiteral(" - terminal down: ") +
                                  QLatin1String(GetParam().logged)),
              0)
        << lab.log().toStdString();
    EXPECT_EQ(lab.process().state(), QProcess::Running);
    for (const QString& address : {first, last}) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(address, port)) << address.toStdString();
        EXPECT_EQ(statusOf(client.call(kHello)), Status::Ok) << address.toStdString();
        EXPECT_TRUE(readOption(client, "WiegandID").has_value()) << address.toStdString();
    }
    if (!squatter) {  // nothing else listens there: the terminal is down, not hanging
        RawClient down;
        EXPECT_FALSE(down.connectTo(failing, port, 1000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OneLabTerminalFails,
    ::testing::Values(
        LabFailure{"StateFileBecameAFolder",
                   [](const QString& stateFile, const QString&, std::unique_ptr<QTcpServer>&) {
                       ASSERT_TRUE(QFile::remove(stateFile));
                       ASSERT_TRUE(QDir().mkdir(stateFile));
                   },
                   "state file ", 11},
        LabFailure{
            "AddressTakenDuringTheRestart",
            [](const QString&, const QString& address, std::unique_ptr<QTcpServer>& squatter) {
                squatter = std::make_unique<QTcpServer>();
                // The terminal has just stopped listening; retried while it lets go.
                const QDeadlineTimer deadline(900);
                while (!squatter->listen(QHostAddress(address), 4370) && !deadline.hasExpired()) {
                    QThread::msleep(10);
                }
                ASSERT_TRUE(squatter->isListening()) << squatter->errorString().toStdString();
            },
            "cannot listen on ", 21}),
    [](const auto& info) { return std::string(info.param.what); });

// A lab's total bound taken by connections that never link, eight on each of 64 terminals: a
// client of a 65th terminal still links, in the place of the lab's oldest connection.
TEST(LabSlots, ConnectionsThatNeverLinkCannotKeepAClientOutOfTheLab) {
    constexpr int kTerminals = 65;
    constexpr int kFirstHost = 100;
    EmulatorProcess lab;
    ASSERT_TRUE(lab.startLab(emulatorTestAddress(kFirstHost) + u'-' +
                             emulatorTestAddress(kFirstHost + kTerminals - 1)))
        << lab.errorText().toStdString();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int terminal = 0; terminal < kTerminals - 1; ++terminal) {
        for (int i = 0; i < 8; ++i) {
            auto client = std::make_unique<RawClient>();
            ASSERT_TRUE(client->connectTo(emulatorTestAddress(kFirstHost + terminal), lab.port()));
            silent.push_back(std::move(client));
        }
    }
    // Served: every one of them answers (NOT_READY, as nothing is linked).
    for (const auto& client : silent) {
        ASSERT_EQ(statusOf(client->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady);
    }

    RawClient client;
    ASSERT_TRUE(client.connectTo(emulatorTestAddress(kFirstHost + kTerminals - 1), lab.port()));
    EXPECT_EQ(statusOf(client.call(kHello)), Status::Ok);
    EXPECT_TRUE(silent.front()->closedWithoutData());
    EXPECT_EQ(statusOf(silent[1]->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady);
}

#ifdef Q_OS_LINUX
// Standard error is a pipe the test holds and does not read, made small so a few lines fill it:
// the terminal keeps answering, the lines it could not write are counted once the reader takes
// what waited, and SIGTERM ends it within a second while the pipe is full.
TEST(UnreadEventLog, NeitherStopsTheTerminalNorItsEnd) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];
    ASSERT_GE(::fcntl(writeEnd, F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(::fcntl(readEnd, F_SETFL, O_NONBLOCK), 0);
    const auto drain = [readEnd] {
        QByteArray taken;
        char chunk[4096];
        for (ssize_t count; (count = ::read(readEnd, chunk, sizeof chunk)) > 0;) {
            taken.append(chunk, count);
        }
        return taken;
    };

    QTemporaryDir dir;
    QProcess process;
    process.setProgram(EmulatorProcess::programPath());
    process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--state"), dir.filePath(QStringLiteral("state.json"))});
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    ::close(writeEnd);
    process.setReadChannel(QProcess::StandardOutput);
    QByteArray output;
    const QDeadlineTimer started(10000);
    while (!output.contains('\n') && !started.hasExpired() &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    const QList<QByteArray> where = output.trimmed().split(' ').back().split(':');
    ASSERT_EQ(where.size(), 2) << output.toStdString();
    const QString address = QString::fromLatin1(where.front());
    const int port = where.back().toInt();

    // Lines of a kilobyte (a refused value is logged), enough to fill the pipe and the emulator's
    // queue twice over.
    const protocol::WriteOptionRequest refusedWrite{1, "WiegandID", std::string(1000, '9')};
    const auto serveMany = [&] {
        RawClient client;
        ASSERT_TRUE(client.connectTo(address, port));
        ASSERT_EQ(statusOf(client.call(kHello)), Status::Ok);
        QElapsedTimer serving;
        serving.start();
        int answered = 0;
        // Beyond both the log's bound per second and the 300 or so lines pipe and queue hold,
        // however fast this machine answers; bounded all the same.
        while ((serving.elapsed() < 2500 || answered < 600) && serving.elapsed() < 15000) {
            ASSERT_EQ(statusOf(client.call(refusedWrite)), Status::Rejected)
                << "after " << answered;
            ++answered;
        }
        EXPECT_EQ(statusOf(client.call(protocol::ReadInfoRequest{1, 2})), Status::Ok);
        EXPECT_EQ(statusOf(client.call(protocol::ByeRequest{})), Status::Ok);
    };
    serveMany();

    // The reader catches up: the count of what it missed follows what waited.
    QByteArray log;
    const QDeadlineTimer caughtUp(5000);
    while (!log.contains("event lines dropped") && !caughtUp.hasExpired()) {
        log += drain();
        QThread::msleep(20);
    }
    EXPECT_TRUE(log.contains("event lines dropped")) << log.right(2000).toStdString();

    serveMany();  // and the pipe is full again
    QElapsedTimer stopping;
    stopping.start();
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(1000));
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    ::close(readEnd);
}
#endif

}  // namespace
}  // namespace pairvane::emulator
