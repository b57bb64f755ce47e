// The emulator program itself, run as a child process on loopback: what only shows with real
// sockets, timers and processes.

#include "emulator_process.h"
#include "faults.h"
#include "raw_client.h"
#include "terminal_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace pairvane::emulator {
namespace {

using pairvane::testing::EmulatorProcess;
using protocol::Status;
using testing::RawClient;

const protocol::HelloRequest kHello{1, "emulator test"};

// Waits until the emulator's log holds `text` after position `from`; returns its position or -1.
qsizetype waitForLog(EmulatorProcess& emulator, const QString& text, qsizetype from = 0,
                     int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype at = emulator.log().indexOf(text, from);
        if (at >= 0 || deadline.hasExpired()) {
            return at;
        }
        QThread::msleep(20);  // the log is a file: there is nothing to block on
    }
}

// Waits until the emulator has printed `line` on standard output.
bool waitForOutputLine(EmulatorProcess& emulator, const QByteArray& line, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray output;
    emulator.process().setReadChannel(QProcess::StandardOutput);
    for (;;) {
        output += emulator.process().readAllStandardOutput();
        if (output.contains(line)) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        emulator.process().waitForReadyRead(
            static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
}

// What an answer said, or nothing when none came; never touches an answer that is not there.
std::optional<Status> statusOf(const std::optional<testing::Answer>& answer) {
    return answer ? std::optional(answer->status) : std::nullopt;
}
std::optional<std::string> textOf(const std::optional<testing::Answer>& answer) {
    return answer ? std::optional(answer->text) : std::nullopt;
}

std::unique_ptr<RawClient> connected(const EmulatorProcess& emulator) {
    auto client = std::make_unique<RawClient>();
    EXPECT_TRUE(client->connectTo(emulator.address(), emulator.port()));
    return client;
}

std::unique_ptr<RawClient> linked(const EmulatorProcess& emulator) {
    auto client = connected(emulator);
    EXPECT_EQ(statusOf(client->call(kHello)), Status::Ok);
    return client;
}

std::optional<std::string> readOption(RawClient& client, const std::string& name) {
    const auto reply = client.call(protocol::ReadOptionRequest{1, name});
    if (!reply || reply->status != Status::Ok) {
        return std::nullopt;
    }
    return reply->text;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EmulatorProgram, AnAcknowledgedWriteSurvivesSigkill) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto client = linked(emulator);
    const auto reply = client->call(protocol::WriteOptionRequest{1, "ExtWiegandInFmt", "26"});
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->status, Status::Ok);
    emulator.kill();

    EmulatorProcess again(emulator.stateFile());
    ASSERT_TRUE(again.start()) << again.errorText().toStdString();
    auto next = linked(again);
    EXPECT_EQ(readOption(*next, "ExtWiegandInFmt"), "26");
}

TEST(EmulatorProgram, RestartRefusesConnectionsForItsTimeThenReloadsTheStateFile) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--restart-seconds"), QStringLiteral("2")}))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);
    auto bystander = connected(emulator);
    ASSERT_EQ(statusOf(client->call(protocol::WriteOptionRequest{1, "WiegandID", "12"})),
              Status::Ok);

    const auto reply = client->call(protocol::RestartRequest{1});
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, Status::Ok);
    EXPECT_TRUE(client->closedWithoutData());
    EXPECT_TRUE(bystander->closedWithoutData());

    RawClient refused;
    EXPECT_FALSE(refused.connectTo(emulator.address(), emulator.port(), 1000));
    EXPECT_EQ(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);

    // Changed behind the terminal's back while it is down: it must come back with this.
    auto state = loadState(emulator.stateFile());
    ASSERT_TRUE(std::holds_alternative<TerminalState>(state));
    std::get<TerminalState>(state).options["WiegandID"] = "77";
    ASSERT_EQ(saveState(emulator.stateFile(), std::get<TerminalState>(state)), std::nullopt);

    ASSERT_TRUE(emulator.waitUntilListening());
    EXPECT_GE(sinceRestart.elapsed(), 1500);
    auto after = linked(emulator);
    EXPECT_EQ(readOption(*after, "WiegandID"), "77");
    EXPECT_TRUE(waitForOutputLine(emulator, QStringLiteral("listening on %1:%2\n")
                                                .arg(emulator.address())
                                                .arg(emulator.port())
                                                .toUtf8()));
}

struct CorruptFile {
    const char* what;
    QByteArray content;  // empty: a folder stands where the file should be
    friend void PrintTo(const CorruptFile& c, std::ostream* os) { *os << c.what; }
};

class CorruptStateFileProgram : public ::testing::TestWithParam<CorruptFile> {};

TEST_P(CorruptStateFileProgram, IsRefusedWithANonZeroExitAndLeftUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken-state.json"));
    if (GetParam().content.isEmpty()) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("broken-state.json")));
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }

    EmulatorProcess emulator(path);
    EXPECT_FALSE(emulator.start());
    EXPECT_EQ(emulator.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(emulator.process().exitCode(), 0);
    EXPECT_TRUE(emulator.log().contains(QStringLiteral("broken-state.json")))
        << emulator.log().toStdString();
    EXPECT_EQ(fileBytes(path), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptStateFileProgram,
                         ::testing::Values(CorruptFile{"NotJson", "{\"identity\": "},
                                           CorruptFile{"UnusableJson",
                                                       R"({"identity": {}, "options": {}})"},
                                           CorruptFile{"Folder", {}}),
                         [](const auto& info) { return std::string(info.param.what); });

struct LinkEnding {
    const char* what;
    QStringList extraArgs;
    std::function<void(RawClient&)> end;
    friend void PrintTo(const LinkEnding& c, std::ostream* os) { *os << c.what; }
};

class EnabledAgain : public ::testing::TestWithParam<LinkEnding> {};

TEST_P(EnabledAgain, WhenTheLinkThatDisabledItEnds) {
    const LinkEnding& ending = GetParam();
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"), ending.extraArgs))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);
    ASSERT_EQ(statusOf(client->call(protocol::SetEnabledRequest{1, 0})), Status::Ok);
    const qsizetype disabledAt = waitForLog(emulator, QStringLiteral("terminal disabled"));
    ASSERT_GE(disabledAt, 0);

    ending.end(*client);
    EXPECT_GE(waitForLog(emulator, QStringLiteral("terminal enabled"), disabledAt), 0)
        << emulator.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnabledAgain,
    ::testing::Values(LinkEnding{"ClientCloses", {}, [](RawClient& c) { c.abort(); }},
                      LinkEnding{"Bye",
                                 {},
                                 [](RawClient& c) {
                                     EXPECT_EQ(statusOf(c.call(protocol::ByeRequest{})),
                                               Status::Ok);
                                     EXPECT_TRUE(c.closedWithoutData());
                                 }},
                      LinkEnding{"IdleTimeOut",
                                 {QStringLiteral("--idle-timeout"), QStringLiteral("1")},
                                 [](RawClient& c) { EXPECT_TRUE(c.closedWithoutData(5000)); }},
                      LinkEnding{"DroppedRequest",
                                 {QStringLiteral("--") + faultflag::kDropAt,
                                  QStringLiteral("READ_INFO:1")},
                                 [](RawClient& c) {
                                     c.send(protocol::ReadInfoRequest{1, 1});
                                     EXPECT_TRUE(c.closedWithoutData());
                                 }}),
    [](const auto& info) { return std::string(info.param.what); });

// A request header with every field right, for the framing cases to break one at a time.
QByteArray header(quint8 version = 1, quint8 kind = 0, quint16 status = 0, quint16 length = 0) {
    QByteArray bytes("TL");
    bytes += char(version);
    bytes += char(kind);
    bytes += QByteArray::fromHex("0020");
    bytes += char(status >> 8);
    bytes += char(status & 0xFF);
    bytes += QByteArray::fromHex("00000001");
    bytes += char(length >> 8);
    bytes += char(length & 0xFF);
    return bytes;
}

TEST(EmulatorProgram, FramingFaultsCloseTheConnectionWithoutAReply) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    const std::vector<std::pair<const char*, QByteArray>> faults = {
        {"bad magic", "XL" + header().mid(2)},
        {"version 2", header(2)},
        {"a reply", header(1, 1)},
        {"status in a request", header(1, 0, 5)},
        {"length 4097", header(1, 0, 0, 4097)},
        {"64 KiB of noise", QByteArray(65536, '\xA5')},
    };
    for (const auto& [what, bytes] : faults) {
        auto client = linked(emulator);
        client->sendBytes(bytes);
        EXPECT_TRUE(client->closedWithoutData()) << what;
    }
    // None of that did the terminal any harm.
    auto client = linked(emulator);
    EXPECT_EQ(textOf(client->call(protocol::ReadInfoRequest{0, 3})), "Emulated Terminals");
}

TEST(EmulatorProgram, AnIncompleteFrameIsWaitedForUpToTheFrameTimeOut) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--frame-timeout"), QStringLiteral("1")}))
        << emulator.errorText().toStdString();
    const protocol::Bytes hello = *protocol::encodeRequest(kHello, 1);
    const QByteArray bytes(reinterpret_cast<const char*>(hello.data()),
                           static_cast<qsizetype>(hello.size()));

    auto slow = connected(emulator);
    slow->sendBytes(bytes.left(5));
    QThread::msleep(400);  // the peer being slow, well inside the limit
    slow->sendBytes(bytes.mid(5));
    const auto reply = slow->readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, Status::Ok);
    slow->abort();

    auto stuck = connected(emulator);
    QElapsedTimer elapsed;
    elapsed.start();
    stuck->sendBytes(bytes.left(5));
    EXPECT_TRUE(stuck->closedWithoutData(5000));
    EXPECT_GE(elapsed.elapsed(), 900);
}

TEST(EmulatorProgram, ASecondHelloGetsBusyAndTheLinkCarriesOn) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto holder = linked(emulator);
    auto second = connected(emulator);
    const auto busy = second->call(kHello);
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->status, Status::Busy);
    EXPECT_TRUE(second->closedWithoutData());
    EXPECT_EQ(statusOf(holder->call(protocol::ReadInfoRequest{1, 2})), Status::Ok);
}

TEST(EmulatorProgram, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    std::vector<std::unique_ptr<RawClient>> served;
    for (int i = 0; i < 8; ++i) {
        served.push_back(connected(emulator));
        // NOT_READY proves the connection is served.
        EXPECT_EQ(statusOf(served.back()->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady);
    }
    auto ninth = connected(emulator);
    EXPECT_TRUE(ninth->closedWithoutData());

    served.front()->abort();
    ASSERT_GE(waitForLog(emulator, QStringLiteral("connection ended")), 0);
    auto next = linked(emulator);
    EXPECT_EQ(statusOf(next->call(protocol::ReadInfoRequest{0, 5})), Status::Ok);
}

TEST(EmulatorProgram, AnswersAFloodOfRequestsInOrder) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto client = connected(emulator);
    constexpr std::uint32_t kCount = 2000;
    QByteArray all;
    for (std::uint32_t sequence = 1; sequence <= kCount; ++sequence) {
        const auto bytes = *protocol::encodeRequest(protocol::ReadInfoRequest{0, 1}, sequence);
        all.append(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
    }
    client->sendBytes(all);
    for (std::uint32_t sequence = 1; sequence <= kCount; ++sequence) {
        const auto reply = client->readReply();
        ASSERT_TRUE(reply.has_value()) << sequence;
        ASSERT_EQ(reply->sequence, sequence);
        ASSERT_EQ(reply->status, Status::NotReady);
    }
}

TEST(EmulatorProgram, DelayedRepliesDoNotHoldUpOtherConnections) {
    EmulatorProcess emulator;
    ASSERT_TRUE(
        emulator.start(QStringLiteral("127.0.0.1:0"),
                       {QStringLiteral("--") + faultflag::kDelayMs, QStringLiteral("1500")}))
        << emulator.errorText().toStdString();
    auto first = connected(emulator);
    auto second = connected(emulator);
    QElapsedTimer elapsed;
    elapsed.start();
    first->send(protocol::ReadInfoRequest{0, 1});
    second->send(protocol::ReadInfoRequest{0, 1});
    ASSERT_TRUE(first->readReply(5000).has_value());
    ASSERT_TRUE(second->readReply(5000).has_value());
    EXPECT_GE(elapsed.elapsed(), 1400);
    EXPECT_LT(elapsed.elapsed(), 2900);  // one after the other would take 3 s
}

TEST(EmulatorProgram, AStalledRequestIsNeverAnsweredUntilTheIdleTimeOut) {
    EmulatorProcess emulator;
    ASSERT_TRUE(
        emulator.start(QStringLiteral("127.0.0.1:0"),
                       {QStringLiteral("--") + faultflag::kStallAt, QStringLiteral("READ_OPTION:1"),
                        QStringLiteral("--idle-timeout"), QStringLiteral("2")}))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);
    client->send(protocol::ReadOptionRequest{1, "WiegandID"});
    EXPECT_EQ(client->readReply(1000), std::nullopt);
    EXPECT_TRUE(client->isOpen());
    EXPECT_TRUE(client->closedWithoutData(5000));
}

#ifdef Q_OS_UNIX
TEST(EmulatorProgram, EndsCleanlyOnSigterm) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto client = linked(emulator);
    emulator.stop();
    EXPECT_EQ(emulator.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(emulator.process().exitCode(), 0);
    EXPECT_TRUE(emulator.log().contains(QStringLiteral("stopping on signal")));
}
#endif

}  // namespace
}  // namespace pairvane::emulator

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
