// The emulator program itself, run as a child process on loopback: what only shows with real
// sockets, timers and processes.

#include "emulator/faults.h"
#include "emulator/terminal_state.h"
#include "emulator/tests/raw_client.h"
#include "tests/support/emulator_process.h"
#include "tests/support/process_probe.h"
#include "tests/support/reserved_addresses.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#endif

namespace pairvane::emulator {
namespace {

using pairvane::testing::EmulatorProcess;
using protocol::Status;
using testing::RawClient;

const protocol::HelloRequest kHello{1, "emulator test"};

// Waits until the emulator's log holds `text` after position `from`; returns its position or -1.
qsizetype waitForLog(EmulatorProcess& emulator, const QString& text, qsizetype from = 0,
                     int timeoutMs = 5000) {
    // The deadline is set once, so the whole wait is bounded by timeoutMs however many polls it
    // takes; with a timeout of 0 the log is checked exactly once, which is how a caller asserts
    // that a line is not there yet.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The whole log is read again on each pass; `from` makes earlier matches not count, so a
        // caller can ask for a line that comes after one it already found.
        const qsizetype at = emulator.log().indexOf(text, from);
        // The log is searched before the expiry is tested, so a match that shows up just as time
        // runs out is still returned.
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
    // Setting the read channel to standard output makes waitForReadyRead below wait on that
    // channel.
    emulator.process().setReadChannel(QProcess::StandardOutput);
    for (;;) {
        // Output is gathered across reads because a line can arrive split between two of them.
        output += emulator.process().readAllStandardOutput();
        if (output.contains(line)) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // remainingTime() is 0 once the deadline has passed, and Qt takes -1 as "wait forever";
        // clamping to at least 1 ms keeps each wait short and bounded.
        emulator.process().waitForReadyRead(
            static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
}

// What an answer said, or nothing when none came; never touches an answer that is not there.
std::optional<Status> statusOf(const std::optional<testing::Answer>& answer) {
    return answer ? std::optional(answer->status) : std::nullopt;
}
// Like statusOf, but for the answer's text, so EXPECT_EQ against a literal fails cleanly when no
// reply came.
std::optional<std::string> textOf(const std::optional<testing::Answer>& answer) {
    return answer ? std::optional(answer->text) : std::nullopt;
}

// Opens a TCP connection without HELLO. EXPECT rather than ASSERT is used because gtest's ASSERT
// macros only work in functions returning void. A failed connect is recorded and the client is
// still returned, so the calls that follow fail visibly.
std::unique_ptr<RawClient> connected(const EmulatorProcess& emulator) {
    auto client = std::make_unique<RawClient>();
    EXPECT_TRUE(client->connectTo(emulator.address(), emulator.port()));
    return client;
}

// A connection that has also sent HELLO and got Ok, so it holds the terminal's link. Other
// connections then get Busy on their own HELLO.
std::unique_ptr<RawClient> linked(const EmulatorProcess& emulator) {
    auto client = connected(emulator);
    EXPECT_EQ(statusOf(client->call(kHello)), Status::Ok);
    return client;
}

// Gives nullopt both when no reply came and when the status is not Ok, so a comparison with an
// expected value fails either way.
std::optional<std::string> readOption(RawClient& client, const std::string& name) {
    const auto reply = client.call(protocol::ReadOptionRequest{1, name});
    if (!reply || reply->status != Status::Ok) {
        return std::nullopt;
    }
    return reply->text;
}

// An unreadable path gives an empty array. In the Folder case that matches that row's empty
// content, so "left untouched" holds for a folder too.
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
    // The write was acknowledged before the process was killed, so the check below only passes if
    // an Ok reply means the value had already reached the state file.
    emulator.kill();

    // A second emulator on the same state file, started only after the first is gone.
    EmulatorProcess again(emulator.stateFile());
    ASSERT_TRUE(again.start()) << again.errorText().toStdString();
    auto next = linked(again);
    EXPECT_EQ(readOption(*next, "ExtWiegandInFmt"), "26");
}

TEST(EmulatorProgram, RestartRefusesConnectionsForItsTimeThenReloadsTheStateFile) {
    EmulatorProcess emulator;
    // Port 0 lets the system choose a free port, which emulator.port() then reports. The
    // two-second restart time is what the elapsed-time check below measures against.
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--restart-seconds"), QStringLiteral("2")}))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);
    // A connection with no link, to show that a restart closes every connection and not only the
    // linked one.
    auto bystander = connected(emulator);
    ASSERT_EQ(statusOf(client->call(protocol::WriteOptionRequest{1, "WiegandID", "12"})),
              Status::Ok);

    const auto reply = client->call(protocol::RestartRequest{1});
    // Timed from the moment the Ok came back, so elapsed() measures how long the terminal stays
    // down.
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, Status::Ok);
    EXPECT_TRUE(client->closedWithoutData());
    EXPECT_TRUE(bystander->closedWithoutData());

    RawClient refused;
    // A refused connection, rather than a time-out, shows that nothing is listening while the
    // terminal is down.
    EXPECT_FALSE(refused.connectTo(emulator.address(), emulator.port(), 1000));
    EXPECT_EQ(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);

    // Changed behind the terminal's back while it is down: it must come back with this.
    auto state = loadState(emulator.stateFile());
    // loadState returns a variant; holding a TerminalState means the file was read successfully.
    ASSERT_TRUE(std::holds_alternative<TerminalState>(state));
    std::get<TerminalState>(state).options["WiegandID"] = "77";
    // saveState returns nullopt on success. The value is changed to 77 on disk, so reading 77
    // after the restart proves the state file is read again rather than kept in memory.
    ASSERT_EQ(saveState(emulator.stateFile(), std::get<TerminalState>(state)), std::nullopt);

    ASSERT_TRUE(emulator.waitUntilListening());
    // At least 1500 ms of a 2 s restart time: the test allows some slack for timing without
    // letting an immediate return pass.
    EXPECT_GE(sinceRestart.elapsed(), 1500);
    auto after = linked(emulator);
    EXPECT_EQ(readOption(*after, "WiegandID"), "77");
    // The listening line is printed again after the restart, with the same address and port the
    // test already holds.
    EXPECT_TRUE(waitForOutputLine(emulator, QStringLiteral("listening on %1:%2\n")
                                                .arg(emulator.address())
                                                .arg(emulator.port())
                                                .toUtf8()));
}

TEST(EmulatorProgram, ARefusedRestartRestartsNothingAndTheLinkCarriesOn) {
    EmulatorProcess emulator;
    // A 30 s restart time means that any restart which did happen would leave the terminal down
    // for far longer than the checks below allow.
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--refuse-restart"),
                                QStringLiteral("--restart-seconds"), QStringLiteral("30")}))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);

    const auto reply = client->call(protocol::RestartRequest{1});
    EXPECT_EQ(statusOf(reply), Status::Rejected);
    EXPECT_EQ(textOf(reply), "this terminal cannot restart now");
    EXPECT_GE(waitForLog(emulator, QStringLiteral("RESTART 1: REJECTED")), 0)
        << emulator.log().toStdString();

    // The same link answers, and the terminal still takes connections: a second one is told the
    // link is held rather than refused by a terminal that went down.
    EXPECT_TRUE(readOption(*client, "WiegandID").has_value());
    auto other = connected(emulator);
    // Busy, not a refused connection: the original link is still held and the terminal is still
    // listening.
    EXPECT_EQ(statusOf(other->call(kHello)), Status::Busy);
    // A single "listening on" line is the one printed at startup; a second would mean the terminal
    // went down and came back.
    EXPECT_EQ(emulator.log().count(QStringLiteral("listening on")), 1)
        << emulator.log().toStdString();
}

// One row of the corrupt-state cases. PrintTo makes gtest print the row's name instead of its
// bytes.
struct CorruptFile {
    const char* what;
    QByteArray content;  // empty: a folder stands where the file should be
    friend void PrintTo(const CorruptFile& c, std::ostream* os) { *os << c.what; }
};

class CorruptStateFileProgram : public ::testing::TestWithParam<CorruptFile> {};

TEST_P(CorruptStateFileProgram, IsRefusedWithANonZeroExitAndLeftUntouched) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken-state.json"));
    // An empty content selects the folder case: a directory is created under the state file's name
    // instead of a file.
    if (GetParam().content.isEmpty()) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("broken-state.json")));
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }

    EmulatorProcess emulator(path);
    EXPECT_FALSE(emulator.start());
    // A normal exit with a non-zero code separates a deliberate refusal from a crash.
    EXPECT_EQ(emulator.process().exitStatus(), QProcess::NormalExit);
    EXPECT_NE(emulator.process().exitCode(), 0);
    EXPECT_TRUE(emulator.log().contains(QStringLiteral("broken-state.json")))
        << emulator.log().toStdString();
    // The emulator must not rewrite or replace a file it could not read. In the Folder case both
    // sides are empty arrays.
    EXPECT_EQ(fileBytes(path), GetParam().content);
}

// The generator names each case after `what`; gtest requires these names to be made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptStateFileProgram,
                         ::testing::Values(CorruptFile{"NotJson", "{\"identity\": "},
                                           CorruptFile{"UnusableJson",
                                                       R"({"identity": {}, "options": {}})"},
                                           CorruptFile{"Folder", {}}),
                         [](const auto& info) { return std::string(info.param.what); });

// One way for the linked connection to end: the extra command-line flags it needs, and the action
// that ends it.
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
    // Its position is passed on below, so only an "enabled" line after the disable counts.
    const qsizetype disabledAt = waitForLog(emulator, QStringLiteral("terminal disabled"));
    ASSERT_GE(disabledAt, 0);

    // Ending the link must re-enable the terminal whichever way the link ended.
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
                                     // BYE is answered with Ok and then the emulator closes the
                                     // connection without sending anything more.
                                     EXPECT_EQ(statusOf(c.call(protocol::ByeRequest{})),
                                               Status::Ok);
                                     EXPECT_TRUE(c.closedWithoutData());
                                 }},
                      LinkEnding{"IdleTimeOut",
                                 {QStringLiteral("--idle-timeout"), QStringLiteral("1")},
                                 [](RawClient& c) { EXPECT_TRUE(c.closedWithoutData(5000)); }},
                      LinkEnding{"DroppedRequest",
                                 {QStringLiteral("--") + QLatin1String(faultflag::kDropAt),
                                  QStringLiteral("READ_INFO:1")},
                                 [](RawClient& c) {
                                     // send, not call: with the drop fault set for this request,
                                     // no reply is expected, only the connection being closed.
                                     c.send(protocol::ReadInfoRequest{1, 1});
                                     EXPECT_TRUE(c.closedWithoutData());
                                 }}),
    [](const auto& info) { return std::string(info.param.what); });

// A request header with every field right, for the framing cases to break one at a time.
QByteArray header(quint8 version = 1, quint8 kind = 0, quint16 status = 0, quint16 length = 0) {
    // A 14-byte header: the magic, then the version and kind bytes, a fixed two-byte field, the
    // status, a fixed four-byte field and the length. The two-byte values are written high byte
    // first, so status 5 becomes 00 05 and length 4097 becomes 10 01.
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
    // Each entry breaks exactly one field of an otherwise valid header, except the last, which is
    // noise with no header at all.
    const std::vector<std::pair<const char*, QByteArray>> faults = {
        {"bad magic", "XL" + header().mid(2)},
        {"version 2", header(2)},
        {"a reply", header(1, 1)},
        {"status in a request", header(1, 0, 5)},
        {"length 4097", header(1, 0, 0, 4097)},
        {"64 KiB of noise", QByteArray(65536, '\xA5')},
    };
    for (const auto& [what, bytes] : faults) {
        // A fresh linked client for each fault. This relies on the emulator giving the link up
        // when it closes the previous faulty connection; otherwise HELLO here would get Busy.
        auto client = linked(emulator);
        client->sendBytes(bytes);
        EXPECT_TRUE(client->closedWithoutData()) << what;
    }
    // None of that did the terminal any harm.
    auto client = linked(emulator);
    // The terminal still links and answers after every fault.
    EXPECT_EQ(textOf(client->call(protocol::ReadInfoRequest{0, 3})), "Emulated Terminals");
}

// A fresh state file's serial number comes from the listen address and port, so emulators side by
// side are different terminals (a restore tells them apart by it); a state file keeps its own.
TEST(EmulatorProgram, AFreshStateGetsASerialNumberFromItsAddressAndPort) {
    // The info request that the serial number is read with.
    const protocol::ReadInfoRequest serial{0, 4};
    EmulatorProcess first;
    EmulatorProcess second;
    ASSERT_TRUE(first.start(pairvane::testing::reservedAddress(2, 20) + QStringLiteral(":0")))
        << first.errorText().toStdString();
    ASSERT_TRUE(second.start(pairvane::testing::reservedAddress(2, 21) + QStringLiteral(":0")))
        << second.errorText().toStdString();
    // The two emulators differ only in listen address, yet report different serial numbers.
    EXPECT_EQ(textOf(linked(first)->call(serial)), "PVE077002020-0");
    EXPECT_EQ(textOf(linked(second)->call(serial)), "PVE077002021-0");

    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    // A state file written beforehand with its own serial number; the emulator must keep it and
    // not derive one from the new address.
    TerminalState state = factoryState();
    state.identity.serialNumber = "SITE-0042";
    ASSERT_EQ(saveState(stateFile, state), std::nullopt);
    EmulatorProcess kept(stateFile);
    ASSERT_TRUE(kept.start(pairvane::testing::reservedAddress(2, 22) + QStringLiteral(":0")))
        << kept.errorText().toStdString();
    EXPECT_EQ(textOf(linked(kept)->call(serial)), "SITE-0042");
}

TEST(EmulatorProgram, AnIncompleteFrameIsWaitedForUpToTheFrameTimeOut) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--frame-timeout"), QStringLiteral("1")}))
        << emulator.errorText().toStdString();
    // The HELLO request encoded by hand, so it can be split mid-frame below.
    const protocol::Bytes hello = *protocol::encodeRequest(kHello, 1);
    const QByteArray bytes(reinterpret_cast<const char*>(hello.data()),
                           static_cast<qsizetype>(hello.size()));

    auto slow = connected(emulator);
    // Only the first five bytes, then the rest after 400 ms: well within the one-second frame
    // time-out, so the frame must be put back together and answered.
    slow->sendBytes(bytes.left(5));
    QThread::msleep(400);  // the peer being slow, well inside the limit
    slow->sendBytes(bytes.mid(5));
    const auto reply = slow->readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, Status::Ok);
    slow->abort();

    // This one never sends the rest. It must be closed after about the one-second time-out; 900 ms
    // allows for timer slack.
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
    // After answering Busy, the emulator closes the second connection.
    EXPECT_TRUE(second->closedWithoutData());
    EXPECT_EQ(statusOf(holder->call(protocol::ReadInfoRequest{1, 2})), Status::Ok);
}

// All eight slots taken: a new connection takes the place of the oldest that holds no link, one
// after the other; the link's own connection is never the one that gives way.
TEST(EmulatorProgram, ANewConnectionTakesTheSlotOfTheOldestWithoutALink) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    // Linked first, so it is the oldest connection; the eviction rule must skip it.
    auto holder = linked(emulator);  // the oldest of all
    std::vector<std::unique_ptr<RawClient>> silent;
    // Seven more connections bring the total to eight, which fills every slot.
    for (int i = 0; i < 7; ++i) {
        silent.push_back(connected(emulator));
        // NOT_READY proves the connection is served.
        EXPECT_EQ(statusOf(silent.back()->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady);
    }
    // Each newcomer must close silent[i], the oldest connection without a link, and only that one:
    // silent[i + 1] is still open. Newcomers go to the back of the vector, so the order from
    // oldest to newest is kept.
    for (int i = 0; i < 3; ++i) {
        auto newcomer = connected(emulator);
        EXPECT_EQ(statusOf(newcomer->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady) << i;
        EXPECT_TRUE(silent[i]->closedWithoutData()) << i;
        EXPECT_TRUE(silent[i + 1]->isOpen()) << i;
        silent.push_back(std::move(newcomer));
    }
    EXPECT_EQ(statusOf(holder->call(protocol::ReadInfoRequest{1, 5})), Status::Ok);
    // One eviction line per newcomer, three in all.
    EXPECT_EQ(emulator.log().count(QStringLiteral(
                  "all connection slots taken: the oldest without a link is closed")),
              3)
        << emulator.log().toStdString();
}

TEST(EmulatorProgram, AnswersAFloodOfRequestsInOrder) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    // No HELLO is sent, so every request is answered NotReady. Only the order of the replies is
    // under test.
    auto client = connected(emulator);
    constexpr std::uint32_t kCount = 2000;
    QByteArray all;
    for (std::uint32_t sequence = 1; sequence <= kCount; ++sequence) {
        const auto bytes = *protocol::encodeRequest(protocol::ReadInfoRequest{0, 1}, sequence);
        all.append(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
    }
    // All 2000 frames are written at once, so the emulator receives many requests in single reads.
    client->sendBytes(all);
    for (std::uint32_t sequence = 1; sequence <= kCount; ++sequence) {
        const auto reply = client->readReply();
        // ASSERT stops at the first wrong reply instead of reporting up to 2000 failures.
        ASSERT_TRUE(reply.has_value()) << sequence;
        ASSERT_EQ(reply->sequence, sequence);
        ASSERT_EQ(reply->status, Status::NotReady);
    }
}

TEST(EmulatorProgram, DelayedRepliesDoNotHoldUpOtherConnections) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(
        QStringLiteral("127.0.0.1:0"),
        {QStringLiteral("--") + QLatin1String(faultflag::kDelayMs), QStringLiteral("1500")}))
        << emulator.errorText().toStdString();
    auto first = connected(emulator);
    auto second = connected(emulator);
    QElapsedTimer elapsed;
    elapsed.start();
    // Both requests are sent before either reply is read, so the two 1500 ms delays can overlap.
    first->send(protocol::ReadInfoRequest{0, 1});
    second->send(protocol::ReadInfoRequest{0, 1});
    ASSERT_TRUE(first->readReply(5000).has_value());
    ASSERT_TRUE(second->readReply(5000).has_value());
    // At least the delay minus 100 ms of slack, but below two delays' worth: the replies were
    // delayed side by side, not one after the other.
    EXPECT_GE(elapsed.elapsed(), 1400);
    EXPECT_LT(elapsed.elapsed(), 2900);  // one after the other would take 3 s
}

TEST(EmulatorProgram, AStalledRequestIsNeverAnsweredUntilTheIdleTimeOut) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(
        QStringLiteral("127.0.0.1:0"),
        {QStringLiteral("--") + QLatin1String(faultflag::kStallAt), QStringLiteral("READ_OPTION:1"),
         QStringLiteral("--idle-timeout"), QStringLiteral("2")}))
        << emulator.errorText().toStdString();
    auto client = linked(emulator);
    client->send(protocol::ReadOptionRequest{1, "WiegandID"});
    // Nothing comes within a second, yet the connection stays open: the request is stalled, not
    // dropped.
    EXPECT_EQ(client->readReply(1000), std::nullopt);
    EXPECT_TRUE(client->isOpen());
    // The idle time-out of 2 s then closes the connection; 5 s gives it room.
    EXPECT_TRUE(client->closedWithoutData(5000));
}

// A connection that never says HELLO is closed one frame time-out after it came, whatever it
// sends meanwhile: NOT_READY answers renew nothing.
TEST(EmulatorProgram, AConnectionWithoutHelloIsClosedAtTheFrameTimeOut) {
    // Matches the --frame-timeout of 2 s given below.
    constexpr int kHelloTimeoutMs = 2000;
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--frame-timeout"), QStringLiteral("2")}))
        << emulator.errorText().toStdString();
    QElapsedTimer sinceConnected;
    sinceConnected.start();
    auto silent = connected(emulator);
    // Requests keep going for 60 % of the time-out (1200 ms, one every 200 ms), each answered
    // NotReady, to show that these answers do not push the close back.
    while (sinceConnected.elapsed() < kHelloTimeoutMs * 6 / 10) {
        ASSERT_EQ(statusOf(silent->call(protocol::ReadInfoRequest{0, 1})), Status::NotReady);
        QThread::msleep(200);
    }
    // A close is expected by the full time-out plus a second.
    EXPECT_TRUE(silent->closedWithoutData(kHelloTimeoutMs + 1000));
    // At least 1900 ms after connecting: not closed early. The 100 ms allows for timer slack.
    EXPECT_GE(sinceConnected.elapsed(), kHelloTimeoutMs - 100);
    EXPECT_GE(waitForLog(emulator, QStringLiteral("no HELLO within 2000 ms: connection closed")),
              0);
}

// A peer that keeps opening connections that never say HELLO, as fast as it can: a real client
// still links within its budget each time it tries, and the peer's connections keep coming.
TEST(EmulatorProgram, APeerRefillingTheSlotsCannotKeepAClientOut) {
    constexpr int kClientBudgetMs = 3000;
    constexpr int kClientRounds = 10;
    constexpr int kMaxFloodConnections = 5000;
    constexpr int kMaxFloodMs = 20000;
    constexpr std::size_t kFloodKeptOpen = 16;  // twice the slots: every one of them taken
    EmulatorProcess emulator;  // its frame time-out, 10 s, is far beyond the client's budget
    ASSERT_TRUE(emulator.start(pairvane::testing::emulatorTestAddress(1) + QStringLiteral(":0")))
        << emulator.errorText().toStdString();

    // Atomics because the flood thread and the test's thread both read and write these.
    std::atomic<bool> stop = false;
    std::atomic<int> opened = 0;
    // The flood thread owns its sockets and only uses their blocking calls, so it needs no event
    // loop of its own.
    std::thread flood([&] {
        std::deque<std::unique_ptr<QTcpSocket>> open;
        QElapsedTimer elapsed;
        elapsed.start();
        // The flood ends when told to, or after 5000 connections or 20 s, whichever comes first,
        // so the test always ends.
        while (!stop && opened < kMaxFloodConnections && elapsed.elapsed() < kMaxFloodMs) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(emulator.address(), static_cast<quint16>(emulator.port()));
            if (socket->waitForConnected(1000)) {
                ++opened;
                open.push_back(std::move(socket));
            }
            // Aborting the oldest socket once more than 16 are open keeps the flood opening new
            // connections instead of holding a fixed set.
            if (open.size() > kFloodKeptOpen) {
                open.front()->abort();
                open.pop_front();
            }
        }
    });
    const QDeadlineTimer floodStarts(5000);
    // Clients start only once the flood has opened 16 connections, or after 5 s.
    while (opened < static_cast<int>(kFloodKeptOpen) && !floodStarts.hasExpired()) {
        QThread::msleep(10);
    }

    const int floodBeforeClients = opened;
    int linkedRounds = 0;
    int slowest = 0;
    for (int round = 0; round < kClientRounds; ++round) {
        QThread::msleep(100);  // the flood refills every slot meanwhile
        QElapsedTimer budget;
        budget.start();
        std::optional<Status> hello;
        // As the site tool's link does: connect and HELLO again while its budget lasts.
        while (hello != Status::Ok && budget.elapsed() < kClientBudgetMs) {
            // What is left of the budget, passed on as the connect time-out.
            const int left = kClientBudgetMs - static_cast<int>(budget.elapsed());
            RawClient client;
            // A failed connect is simply tried again; the loop condition keeps the retries within
            // the budget.
            if (!client.connectTo(emulator.address(), emulator.port(), left)) {
                continue;
            }
            // The reply time-out is what is still left of the budget, clamped to at least 1 ms
            // once it runs out.
            hello = statusOf(client.call(
                kHello, std::max(1, kClientBudgetMs - static_cast<int>(budget.elapsed()))));
            if (hello == Status::Ok) {
                slowest = std::max(slowest, static_cast<int>(budget.elapsed()));
                ++linkedRounds;
                // BYE gives the link up, so the next round can link again.
                EXPECT_EQ(statusOf(client.call(protocol::ByeRequest{})), Status::Ok);
            }
        }
    }
    const int floodDuringClients = opened;
    stop = true;
    flood.join();

    EXPECT_EQ(linkedRounds, kClientRounds) << "slowest link took " << slowest << " ms";
    EXPECT_LT(slowest, kClientBudgetMs);
    EXPECT_GE(floodBeforeClients, static_cast<int>(kFloodKeptOpen)) << "the slots were not full";
    // The flood kept opening connections while the clients ran, at least 16 of them, so the
    // clients were competing with a live flood.
    EXPECT_GE(floodDuringClients - floodBeforeClients, static_cast<int>(kFloodKeptOpen))
        << "the flood did not keep refilling the slots";
    EXPECT_TRUE(emulator.log().contains(
        QStringLiteral("all connection slots taken: the oldest without a link is closed")));
}

#ifdef Q_OS_LINUX
// Replies the peer does not read wait in the operating system, not in the emulator: it reads no
// more of that peer's requests while a few frames are unsent, and closes the connection once the
// peer has read nothing for the frame time-out. Its log is summarised, not flooded.
TEST(EmulatorProgram, APeerThatNeverReadsCostsAFewFramesAndIsClosed) {
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    TerminalState state = factoryState();
    state.identity.productName = std::string(1000, 'P');  // replies of about a kilobyte
    ASSERT_EQ(saveState(stateFile, state), std::nullopt);
    EmulatorProcess emulator(stateFile);
    ASSERT_TRUE(emulator.start(QStringLiteral("127.0.0.1:0"),
                               {QStringLiteral("--frame-timeout"), QStringLiteral("3")}))
        << emulator.errorText().toStdString();
    // The process id, for sampling the emulator's memory.
    const qint64 pid = emulator.process().processId();
    auto client = linked(emulator);
    // A one-byte read buffer stops Qt taking more from the socket, so the replies back up in the
    // operating system.
    client->socket().setReadBufferSize(1);  // the test's side reads nothing either
    const auto before = pairvane::testing::footprintOf(pid);
    ASSERT_TRUE(before.has_value());

    // 40 000 replies: about 40 MB, many times what the sockets of both sides can buffer.
    constexpr std::uint32_t kRequests = 40000;
    QByteArray requests;
    for (std::uint32_t sequence = 2; sequence < kRequests + 2; ++sequence) {
        const auto bytes = *protocol::encodeRequest(protocol::ReadInfoRequest{1, 2}, sequence);
        requests.append(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
    }
    QElapsedTimer sending;
    sending.start();
    // All 40 000 requests are handed to the socket in one call.
    client->sendBytes(requests);
    qint64 largestKb = before->residentKb;
    // For 2 s, the largest resident size is sampled. waitForBytesWritten is both the pause between
    // samples and what pushes the queued requests out.
    while (sending.elapsed() < 2000) {
        client->socket().waitForBytesWritten(100);
        if (const auto now = pairvane::testing::footprintOf(pid)) {
            largestKb = std::max(largestKb, now->residentKb);
        }
    }
#ifndef PAIRVANE_SANITIZED
    // Under the sanitizers freed memory is held in quarantine, so the resident size says nothing
    // of what the emulator keeps; the time-out below is checked there all the same.
    EXPECT_LT(largestKb - before->residentKb, 8 * 1024)
        << "before " << before->residentKb << " kB, largest " << largestKb << " kB";
#endif
    // A time-out of 0 checks the log once: about 2 s in, under the 3 s frame time-out, the close
    // must not have happened yet.
    EXPECT_LT(waitForLog(emulator, QStringLiteral("peer has read no reply"), 0, 0), 0)
        << "closed before the frame time-out";
    EXPECT_GE(waitForLog(emulator, QStringLiteral("peer has read no reply for 3000 ms"), 0, 5000),
              0);
    EXPECT_TRUE(emulator.log().contains(QStringLiteral("lines left out of the log")));
    // Fewer than 2000 lines for 40 000 requests: the log left lines out rather than writing one
    // per request.
    EXPECT_LT(emulator.log().count(QLatin1Char('\n')), 2000);
}
#endif

TEST(EmulatorProgram, ThePeersTextCannotBreakOrReorderALogLine) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto client = connected(emulator);
    // U+2028, U+0085, U+009B and U+202E, as a peer could send them to forge a line.
    ASSERT_EQ(statusOf(client->call(protocol::HelloRequest{1,
                                                           "a\xE2\x80\xA8"
                                                           "b\xC2\x85"
                                                           "c\xC2\x9B"
                                                           "d\xE2\x80\xAE"
                                                           "e"})),
              Status::Ok);
    // The HELLO line has to be in the log before it is inspected.
    ASSERT_GE(waitForLog(emulator, QStringLiteral("HELLO from")), 0);
    const QString log = emulator.log();
    // Each of the four characters appears in escaped form, and the line still ends with its
    // verdict.
    EXPECT_TRUE(log.contains(QStringLiteral(R"(HELLO from "a\u{2028}b\x85c\x9Bd\u{202E}e": OK)")))
        << log.toStdString();
    // None of the four characters appears raw anywhere in the log.
    for (const char16_t c : {u'\u2028', u'\u0085', u'\u009B', u'\u202E'}) {
        EXPECT_FALSE(log.contains(QChar(c))) << static_cast<int>(c);
    }
}

TEST(EmulatorProgram, ASecondEmulatorOnTheSameStateFileRefusesToRun) {
    EmulatorProcess first;
    ASSERT_TRUE(first.start()) << first.errorText().toStdString();
    EmulatorProcess second(first.stateFile());
    EXPECT_FALSE(second.start());
    // Exit code 1, and a message naming the first emulator's process id.
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(second.errorText().contains(
        QStringLiteral("in use by another emulator (process %1)").arg(first.process().processId())))
        << second.errorText().toStdString();
    auto client = linked(first);  // the first one carries on
    EXPECT_EQ(statusOf(client->call(protocol::ReadInfoRequest{1, 1})), Status::Ok);
}

#ifdef Q_OS_UNIX
// Whatever reads the log may go away; the terminal must carry on serving.
TEST(EmulatorProgram, KeepsServingWhenTheReaderOfItsLogIsGone) {
    QTemporaryDir dir;
    QProcess process;
    // Started by hand, not through EmulatorProcess, so that standard error can be replaced before
    // the emulator runs.
    process.setProgram(EmulatorProcess::programPath());
    process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--state"), dir.filePath(QStringLiteral("state.json"))});
    // Its standard error is a pipe whose reader is gone before the first line, and SIGPIPE has
    // its default action, as under a shell.
    process.setChildProcessModifier([] {
        // This runs in the child before the emulator starts. With the read end closed, any write
        // to standard error raises SIGPIPE or fails with EPIPE. If pipe() fails, standard error is
        // left as it was.
        int pipeEnds[2];
        if (::pipe(pipeEnds) == 0) {
            ::close(pipeEnds[0]);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            ::close(pipeEnds[1]);
        }
        // The default SIGPIPE action kills the process unless the emulator deals with the signal
        // itself.
        std::signal(SIGPIPE, SIG_DFL);
    });
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    process.setReadChannel(QProcess::StandardOutput);
    QByteArray output;
    const QDeadlineTimer deadline(10000);
    // The wait ends on the first output line, on the 10 s deadline, or if the process exits.
    while (!output.contains('\n') && !deadline.hasExpired() &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    // The first line has three words, the last of them being address:port, which is what the
    // client connects to.
    const QList<QByteArray> words = output.trimmed().split(' ');
    ASSERT_EQ(words.size(), 3) << output.toStdString();
    const QList<QByteArray> where = words.back().split(':');

    RawClient client;
    ASSERT_TRUE(client.connectTo(QString::fromLatin1(where.front()), where.back().toInt()));
    EXPECT_EQ(statusOf(client.call(kHello)), Status::Ok);
    EXPECT_EQ(statusOf(client.call(protocol::ReadInfoRequest{1, 1})), Status::Ok);
    // The process is still running after the log writes that HELLO and READ_INFO produce.
    EXPECT_EQ(process.state(), QProcess::Running);
    // On Unix, terminate() sends SIGTERM; exiting normally shows the log pipe did not end the
    // process.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
}

TEST(EmulatorProgram, EndsCleanlyOnSigterm) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.start()) << emulator.errorText().toStdString();
    auto client = linked(emulator);
    emulator.stop();
    EXPECT_EQ(emulator.process().exitStatus(), QProcess::NormalExit);
    // SIGTERM ends the emulator with a normal exit and a zero code, and it logs why it stopped.
    EXPECT_EQ(emulator.process().exitCode(), 0);
    EXPECT_TRUE(emulator.log().contains(QStringLiteral("stopping on signal")));
}
#endif

}  // namespace
}  // namespace pairvane::emulator

int main(int argc, char** argv) {
    // Created before any test runs, so the Qt process, socket and timer classes used in the tests
    // have an application object. InitGoogleTest then takes gtest's own flags out of argc and
    // argv.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
