// The network link against a terminal written in the test: how operations go on the wire, and how
// a terminal's refusals, broken replies and unsendable arguments come back to the caller.

#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/tests/hex.h"
#include "terminal_sdk/tests/hostile_terminal.h"
#include "tests/support/process_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pairvane {
namespace {

using namespace std::chrono_literals;
using protocol::Frame;
using testing::HostileTerminal;
using Turn = HostileTerminal::Turn;
using Strings = std::vector<std::string>;

const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr auto kCloseSeen = 3s;  // the terminal notices a closed connection well within this

// Compares the frame's raw command number with a protocol::Command.
bool is(const Turn& turn, protocol::Command command) {
    return turn.request.command == static_cast<std::uint16_t>(command);
}

// Throws with a clear message when a frame the link sent does not decode, instead of letting
// std::get fail on the wrong alternative.
protocol::Request decoded(const Frame& frame) {
    auto request = protocol::decodeRequest(frame.command, frame.payload);
    if (!std::holds_alternative<protocol::Request>(request)) {
        throw std::runtime_error("the link sent a request that does not decode");
    }
    return std::get<protocol::Request>(request);
}

// A terminal whose answer to READ_OPTION the test decides; everything else is answered OK.
HostileTerminal::Script onReadOption(std::function<void(Turn&)> answer) {
    // answer is captured by value, so the script keeps its own copy after this call returns.
    return [answer](Turn& turn) {
        if (is(turn, protocol::Command::ReadOption)) {
            answer(turn);
        } else {
            HostileTerminal::answerEverything(turn);
        }
    };
}

// Fixture with one link. open asserts that it succeeds and prints the link's failure text when it
// does not.
class NetLink : public ::testing::Test {
protected:
    void open(const HostileTerminal& terminal) {
        ASSERT_EQ(sdk_.OpenNetworkLink(kLoopback, terminal.port()), kComTrue)
            << sdk_.lastFailure().toStdString();
    }
    TNetTermSdk sdk_;
};

// One SDK call and the decoded request it must put on the wire.
struct Mapping {
    const char* name;
    std::function<ComBool(TTermSdk&)> call;
    protocol::Request request;
};

void PrintTo(const Mapping& c, std::ostream* os) {
    *os << c.name;
}

// A nonzero enable value such as 5 is sent as 1. The info reads map to items 1 to 5: firmware,
// product, vendor, serial, SDK version. Vendor and SDK version go to terminal 0. Option text goes
// out as UTF-8.
const Mapping kMappings[] = {
    {"EnableWithComTrue", [](TTermSdk& s) { return s.SetTerminalEnabled(1, kComTrue); },
     protocol::SetEnabledRequest{1, 1}},
    {"EnableWithOne", [](TTermSdk& s) { return s.SetTerminalEnabled(1, 1); },
     protocol::SetEnabledRequest{1, 1}},
    {"EnableWithAnyNonZero", [](TTermSdk& s) { return s.SetTerminalEnabled(2, 5); },
     protocol::SetEnabledRequest{2, 1}},
    {"Disable", [](TTermSdk& s) { return s.SetTerminalEnabled(1, kComFalse); },
     protocol::SetEnabledRequest{1, 0}},
    {"Restart", [](TTermSdk& s) { return s.RestartTerminal(7); }, protocol::RestartRequest{7}},
    {"FirmwareVersion",
     [](TTermSdk& s) {
         QString t;
         return s.ReadFirmwareVersion(1, t);
     },
     protocol::ReadInfoRequest{1, 1}},
    {"ProductName",
     [](TTermSdk& s) {
         QString t;
         return s.ReadProductName(3, t);
     },
     protocol::ReadInfoRequest{3, 2}},
    {"Vendor",
     [](TTermSdk& s) {
         QString t;
         return s.ReadVendor(t);
     },
     protocol::ReadInfoRequest{0, 3}},
    {"SerialNumber",
     [](TTermSdk& s) {
         QString t;
         return s.ReadSerialNumber(255, t);
     },
     protocol::ReadInfoRequest{255, 4}},
    {"SdkVersion",
     [](TTermSdk& s) {
         QString t;
         return s.ReadSdkVersion(t);
     },
     protocol::ReadInfoRequest{0, 5}},
    {"ReadOption",
     [](TTermSdk& s) {
         QString v;
         return s.ReadOption(0, QStringLiteral("~ACWiegand"), v);
     },
     protocol::ReadOptionRequest{0, "~ACWiegand"}},
    {"WriteOptionNonAscii",
     [](TTermSdk& s) {
         return s.WriteOption(1, QStringLiteral("WiegandFmt"),
                              QStringLiteral("T\u00fcr \u041e\u0441\u0442"));
     },
     protocol::WriteOptionRequest{1, "WiegandFmt", "T\xc3\xbcr \xd0\x9e\xd1\x81\xd1\x82"}},
    {"WriteOption1024BytesOfTwoByteCharacters",
     [](TTermSdk& s) { return s.WriteOption(1, QStringLiteral("A"), QString(512, QChar(0x00e9))); },
     protocol::WriteOptionRequest{1, "A",
                                  [] {
                                      std::string v;
                                      for (int i = 0; i < 512; ++i) {
                                          v += "\xc3\xa9";
                                      }
                                      return v;
                                  }()}},
};

class OperationOnTheWire : public NetLink, public ::testing::WithParamInterface<Mapping> {};

// Only HELLO and the one operation reach the terminal. So the operation is request 1, with
// sequence 2 after HELLO's 1.
TEST_P(OperationOnTheWire, SendsItsRequestAndSucceedsOnOk) {
    HostileTerminal terminal;
    open(terminal);
    EXPECT_EQ(GetParam().call(sdk_), kComTrue) << sdk_.lastFailure().toStdString();
    const auto requests = terminal.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(decoded(requests[1]), GetParam().request);
    EXPECT_EQ(requests[1].sequence, 2u);
}

INSTANTIATE_TEST_SUITE_P(Operations, OperationOnTheWire, ::testing::ValuesIn(kMappings),
                         [](const auto& info) { return std::string(info.param.name); });

// Two opens on one object. The second open ends the first connection with BYE, and the sequences
// restart at 1.
TEST_F(NetLink, GreetsWithTheProgramsNameAndNumbersRequestsPerConnection) {
    HostileTerminal terminal;
    open(terminal);
    QString text;
    ASSERT_TRUE(isTrue(sdk_.ReadVendor(text)));
    ASSERT_TRUE(isTrue(sdk_.SetTerminalEnabled(0, kComFalse)));
    // Opening again closes the held link first.
    open(terminal);
    ASSERT_TRUE(isTrue(sdk_.ReadSdkVersion(text)));
    sdk_.CloseLink();
    EXPECT_FALSE(sdk_.isLinkOpen());
    ASSERT_TRUE(terminal.waitForLog("2:closed", kCloseSeen));

    EXPECT_EQ(terminal.log(),
              (Strings{"1:HELLO:1", "1:READ_INFO:2", "1:SET_ENABLED:3", "1:BYE:4", "1:closed",
                       "2:HELLO:1", "2:READ_INFO:2", "2:BYE:3", "2:closed"}));
    // Pins the exact bytes of the first request, the HELLO, so its encoding cannot change
    // unnoticed.
    EXPECT_EQ(protocol::encodeFrame(terminal.requests().front()),
              protocol::testing::fromHex("54 4c 01 00 00 01 00 00 00 00 00 01 00 0b 02 00 08 70 61 "
                                         "69 72 76 61 6e 65"));
}

TEST_F(NetLink, ReadsHandBackTheTerminalsTextAsUtf16) {
    // The reply text is UTF-8 and includes a character outside the BMP. It must come back as the
    // same text in the QString, where that character is a surrogate pair.
    HostileTerminal terminal(onReadOption(
        [](Turn& turn) { turn.reply(0, "T\xc3\xbcr \xd0\x9e\xd1\x81\xd1\x82 \xf0\x9f\x98\x80"); }));
    open(terminal);
    // Starting from "stale" shows that the read replaces the value.
    QString value = QStringLiteral("stale");
    ASSERT_EQ(sdk_.ReadOption(1, QStringLiteral("Door"), value), kComTrue);
    EXPECT_EQ(value, QStringLiteral("T\u00fcr \u041e\u0441\u0442 \U0001F600"));
}

TEST_F(NetLink, RestartEndsTheLinkAfterItsReply) {
    HostileTerminal terminal;
    open(terminal);
    ASSERT_EQ(sdk_.RestartTerminal(1), kComTrue);
    EXPECT_FALSE(sdk_.isLinkOpen());
    ASSERT_TRUE(terminal.waitForLog("1:closed", kCloseSeen));
    QString text;
    EXPECT_EQ(sdk_.ReadVendor(text), kComFalse);
    // After RESTART's reply the link closes without sending BYE.
    EXPECT_EQ(terminal.log(), (Strings{"1:HELLO:1", "1:RESTART:2", "1:closed"}));
}

// A status and reason the terminal replies with, and the exact text lastFailure must then hold.
struct Refusal {
    const char* name;
    std::uint16_t status;
    const char* reason;
    const char* expectedInLog;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

// Known statuses print as their name, with ": reason" only when the reason is non-empty. An
// unknown status prints as "status" and its decimal number: 0x42 gives 66.
const Refusal kRefusals[] = {
    {"NotFound", 5, "no such option", "NOT_FOUND: no such option"},
    {"Rejected", 6, "", "REJECTED"},
    {"WrongTerminal", 4, "I am 3", "WRONG_TERMINAL: I am 3"},
    {"Malformed", 2, "", "MALFORMED"},
    {"UnknownStatus", 0x42, "new in version 2", "status 66: new in version 2"},
};

class TerminalRefusal : public NetLink, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TerminalRefusal, IsAPlainFailureAndTheLinkStays) {
    const auto& c = GetParam();
    HostileTerminal terminal(onReadOption([&c](Turn& turn) { turn.reply(c.status, c.reason); }));
    open(terminal);
    QString value = QStringLiteral("stale");
    EXPECT_EQ(sdk_.ReadOption(1, QStringLiteral("Door"), value), kComFalse);
    // A refused read clears the output rather than leaving the old value.
    EXPECT_TRUE(value.isEmpty());
    // The terminal's answer exactly, as the installer reads it after an option's name.
    EXPECT_EQ(sdk_.lastFailure(), QString::fromUtf8(c.expectedInLog));
    EXPECT_TRUE(sdk_.isLinkOpen());
    QString vendor;
    // The link is still usable: the next read gets answerEverything's "1".
    EXPECT_EQ(sdk_.ReadVendor(vendor), kComTrue);
    EXPECT_EQ(vendor, QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, TerminalRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A way of answering READ_OPTION that breaks the link, and the phrase the raised error must
// contain.
struct BrokenReply {
    const char* name;
    std::function<void(Turn&)> answer;
    const char* expected;  // what happened, as the error message puts it
};

void PrintTo(const BrokenReply& c, std::ostream* os) {
    *os << c.name;
}

const BrokenReply kBrokenReplies[] = {
    {"WrongSequence",
     [](Turn& t) {
         // A sequence one ahead of the request's. The message quotes both numbers: 3 instead of 2.
         t.send(protocol::encodeReply(t.request.command, t.request.sequence + 1, {0, "1"}));
     },
     "answered READ_OPTION with a reply to READ_OPTION with sequence 3 instead of 2"},
    {"WrongCommand",
     [](Turn& t) {
         // The right sequence but command 0x0020, which the message names READ_INFO.
         t.send(protocol::encodeReply(0x0020, t.request.sequence, {0, "1"}));
     },
     "answered READ_OPTION with a reply to READ_INFO with sequence 2 instead of 2"},
    {"GarbageBytes",
     [](Turn& t) {
         t.send({'g', 'a', 'r', 'b', 'a', 'g', 'e', '\r', '\n'});
     },
     "answered READ_OPTION with bytes that are not a reply frame"},
    {"BadMagic",
     [](Turn& t) {
         auto bytes = protocol::encodeReply(t.request.command, t.request.sequence, {0, "1"});
         // Spoils the magic bytes at the start of an otherwise correct reply.
         bytes[1] = 'X';
         t.send(bytes);
     },
     "not a reply frame: the frame does not start with the protocol's magic bytes"},
    {"RequestInsteadOfReply", [](Turn& t) { t.send(protocol::encodeFrame(t.request)); },
     "not a reply frame: the frame is of the wrong kind"},
    {"OkWithoutItsText",
     [](Turn& t) {
         // A status-0 reply with no payload at all. An OK reply must carry its text.
         t.send(protocol::encodeFrame(
             {protocol::FrameKind::Reply, t.request.command, 0, t.request.sequence, {}}));
     },
     "answered READ_OPTION with a reply that breaks the protocol"},
    {"InvalidUtf8Text",
     [](Turn& t) {
         // A reply whose text bytes are not valid UTF-8. That counts as breaking the protocol, not
         // as garbage.
         t.send(protocol::encodeFrame({protocol::FrameKind::Reply,
                                       t.request.command,
                                       0,
                                       t.request.sequence,
                                       {0, 2, 0xC3, 0x28}}));
     },
     "answered READ_OPTION with a reply that breaks the protocol"},
    {"HangUpWithoutReply", [](Turn& t) { t.hangUp(); }, "the connection broke during READ_OPTION"},
    {"HangUpHalfwayThroughTheReply",
     [](Turn& t) {
         auto bytes = protocol::encodeReply(t.request.command, t.request.sequence, {0, "12345"});
         // The reply is cut two bytes short before the hang-up. A partial frame counts as a broken
         // connection.
         bytes.resize(bytes.size() - 2);
         t.send(bytes);
         t.hangUp();
     },
     "the connection broke during READ_OPTION"},
};

class BrokenLink : public NetLink, public ::testing::WithParamInterface<BrokenReply> {};

// Every break raises with the address prefix and the closing suffix, and closes the link. After
// that, operations fail plainly.
TEST_P(BrokenLink, IsRaisedWithTheAddressAndClosesTheLink) {
    HostileTerminal terminal(onReadOption(GetParam().answer));
    open(terminal);
    QString value;
    try {
        sdk_.ReadOption(1, QStringLiteral("Door"), value);
        FAIL() << "no error raised";
    } catch (const TTermSdkError& error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Terminal 127.0.0.1: "))) << error.what();
        EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().expected))) << error.what();
        EXPECT_TRUE(message.endsWith(QStringLiteral("; the link is closed."))) << error.what();
    }
    EXPECT_FALSE(sdk_.isLinkOpen());
    EXPECT_EQ(sdk_.ReadVendor(value), kComFalse) << "an operation after the break goes nowhere";
    EXPECT_TRUE(sdk_.lastFailure().contains(QStringLiteral("no link to the terminal")));
    sdk_.CloseLink();
    // Only HELLO and READ_OPTION were sent. In particular no BYE went out, neither after the break
    // nor from CloseLink.
    EXPECT_EQ(terminal.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Replies, BrokenLink, ::testing::ValuesIn(kBrokenReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal only answers: whatever it sends that no request asked for closes the link, and the
// next operation raises that, without sending anything. The link holds at most a frame of it.
struct UnaskedData {
    const char* name;
    std::function<void(Turn&)> answerVendor;  // READ_INFO item 3: answered, then more
    bool runEventLoop;                        // as the window does between clicks
};

void PrintTo(const UnaskedData& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::size_t kFloodChunk = 64 * 1024;
constexpr int kFloodChunks = 1024;  // 64 MiB at most, if nothing stops it

// Unasked bytes arrive three ways: in the same send as a reply, after a pause while nothing reads
// the socket, or as a flood while the event loop runs.
const UnaskedData kUnasked[] = {
    {"RightBehindAReply",
     [](Turn& t) {
         auto bytes = protocol::encodeReply(t.request.command, t.request.sequence, {0, "v"});
         // 100 bytes of 0x55 straight after the reply's frame, in one send.
         bytes.insert(bytes.end(), 100, 0x55);
         t.send(bytes);
     },
     false},
    {"BetweenCallsWithoutAnEventLoop",
     [](Turn& t) {
         t.reply(0, "v");
         t.pause(300ms);
         t.send(protocol::Bytes(100, 0x55));
     },
     false},
    {"AFloodBetweenCallsWithTheEventLoopRunning",
     [](Turn& t) {
         t.reply(0, "v");
         t.pause(300ms);
         const protocol::Bytes chunk(kFloodChunk, 0x55);
         // Stops at the first failed send, or after kFloodChunks chunks.
         for (int i = 0; i < kFloodChunks && t.send(chunk); ++i) {
         }
     },
     true},
};

class UnaskedBytes : public NetLink, public ::testing::WithParamInterface<UnaskedData> {};

TEST_P(UnaskedBytes, CloseTheLinkAndTheNextOperationSaysSo) {
    // Matches only the vendor read: READ_INFO with a two-byte payload whose second byte is item 3.
    const auto isVendor = [](const Turn& t) {
        return is(t, protocol::Command::ReadInfo) && t.request.payload.size() == 2 &&
               t.request.payload[1] == 3;
    };
    HostileTerminal terminal([&](Turn& turn) {
        if (isVendor(turn)) {
            GetParam().answerVendor(turn);
        } else {
            HostileTerminal::answerEverything(turn);
        }
    });
    open(terminal);
    // When the footprint cannot be measured before, the memory check below is skipped.
    const auto before = testing::footprintOf(QCoreApplication::applicationPid());
    QString vendor;
    ASSERT_EQ(sdk_.ReadVendor(vendor), kComTrue);
    EXPECT_EQ(vendor, QStringLiteral("v"));

    QElapsedTimer waited;
    waited.start();
    // Waits 1.5 seconds, either pumping events or sleeping with no event loop, so the unasked
    // bytes have time to arrive.
    while (waited.elapsed() < 1500) {
        if (GetParam().runEventLoop) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        } else {
            QThread::msleep(50);
        }
    }
    if (const auto after = testing::footprintOf(QCoreApplication::applicationPid()); before) {
        ASSERT_TRUE(after.has_value());
        // Resident memory may grow by less than 8 MiB, against a flood of up to 64 MiB. So the
        // link must stop taking in the flood, not buffer it.
        EXPECT_LT(after->residentKb - before->residentKb, 8 * 1024)
            << "before " << before->residentKb << " kB, after " << after->residentKb << " kB";
    }

    QString value;
    try {
        sdk_.ReadOption(1, QStringLiteral("Door"), value);
        FAIL() << "no error raised";
    } catch (const TTermSdkError& error) {
        // The error names the operation that was about to go out. READ_OPTION itself was never
        // sent.
        EXPECT_STREQ(error.what(),
                     "Terminal 127.0.0.1: the terminal sent data unasked before READ_OPTION; the "
                     "link is closed.");
    }
    EXPECT_FALSE(sdk_.isLinkOpen());
    sdk_.CloseLink();
    EXPECT_TRUE(terminal.waitForLog("1:closed", kCloseSeen));
    EXPECT_EQ(terminal.requests().size(), 2u) << "READ_OPTION must not have been sent";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnaskedBytes, ::testing::ValuesIn(kUnasked),
                         [](const auto& info) { return std::string(info.param.name); });

struct HelloAnswer {
    const char* name;
    std::function<void(Turn&)> answer;
    const char* expected;
};

void PrintTo(const HelloAnswer& c, std::ostream* os) {
    *os << c.name;
}

// BUSY (7) gets a full sentence, UNSUPPORTED_VERSION (8) just its name, and broken replies the
// phrase of their break.
const HelloAnswer kHelloAnswers[] = {
    {"Busy", [](Turn& t) { t.reply(7, "linked to 127.0.0.5"); },
     "The terminal is linked to another program (BUSY: linked to 127.0.0.5)."},
    {"UnsupportedVersion", [](Turn& t) { t.reply(8, ""); }, "UNSUPPORTED_VERSION"},
    {"Garbage",
     [](Turn& t) {
         t.send({'S', 'S', 'H', '-', '2'});
     },
     "not a reply frame"},
    {"WrongSequence", [](Turn& t) { t.send(protocol::encodeReply(t.request.command, 0, {})); },
     "sequence 0"},
    {"HangUp", [](Turn& t) { t.hangUp(); }, "the connection broke during HELLO"},
};

class RefusedHello : public NetLink, public ::testing::WithParamInterface<HelloAnswer> {};

TEST_P(RefusedHello, IsAPlainFailureWithTheConnectionClosed) {
    HostileTerminal terminal(GetParam().answer);
    // A failed HELLO is a plain kComFalse, not a raised error, and leaves no link.
    EXPECT_EQ(sdk_.OpenNetworkLink(kLoopback, terminal.port()), kComFalse);
    EXPECT_FALSE(sdk_.isLinkOpen());
    const std::string failure = sdk_.lastFailure().toStdString();
    EXPECT_NE(failure.find(GetParam().expected), std::string::npos) << failure;
    // Skipped for HangUp, where the terminal ended the connection itself.
    if (std::string(GetParam().name) != "HangUp") {
        EXPECT_TRUE(terminal.waitForLog("1:closed", kCloseSeen)) << "the client left it open";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedHello, ::testing::ValuesIn(kHelloAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

struct Unsendable {
    const char* name;
    std::function<ComBool(TTermSdk&)> call;
};

void PrintTo(const Unsendable& c, std::ostream* os) {
    *os << c.name;
}

// Arguments the link refuses before sending anything. They include terminal numbers -1 and 256,
// and option names that are empty, 65 characters long, contain a space or fall outside ASCII. They
// also include values with a NUL, an unpaired surrogate, or more than 1024 UTF-8 bytes.
const Unsendable kUnsendable[] = {
    {"TerminalMinusOne", [](TTermSdk& s) { return s.SetTerminalEnabled(-1, kComTrue); }},
    {"Terminal256", [](TTermSdk& s) { return s.RestartTerminal(256); }},
    {"Terminal256OnRead",
     [](TTermSdk& s) {
         QString t;
         return s.ReadSerialNumber(256, t);
     }},
    {"EmptyName",
     [](TTermSdk& s) {
         QString v;
         return s.ReadOption(1, QString(), v);
     }},
    {"NameOf65",
     [](TTermSdk& s) {
         QString v;
         return s.ReadOption(1, QString(65, u'n'), v);
     }},
    {"NameWithSpace",
     [](TTermSdk& s) {
         return s.WriteOption(1, QStringLiteral("Door Delay"), QStringLiteral("1"));
     }},
    {"NameNonAscii",
     [](TTermSdk& s) { return s.WriteOption(1, QStringLiteral("T\u00fcr"), QStringLiteral("1")); }},
    {"NameLoneSurrogate",
     [](TTermSdk& s) { return s.WriteOption(1, QString(QChar(0xD800)), QStringLiteral("1")); }},
    {"ValueWithNul",
     [](TTermSdk& s) {
         return s.WriteOption(1, QStringLiteral("A"), QStringLiteral("a") + QChar(0));
     }},
    {"ValueLoneLowSurrogate",
     [](TTermSdk& s) {
         return s.WriteOption(1, QStringLiteral("A"), QStringLiteral("a") + QChar(0xDC00));
     }},
    {"ValueHighSurrogateAtEnd",
     [](TTermSdk& s) {
         return s.WriteOption(1, QStringLiteral("A"), QStringLiteral("a") + QChar(0xD83D));
     }},
    // 513 characters, well under 1024 of them, but 1026 bytes on the wire.
    {"Value1026Bytes",
     [](TTermSdk& s) { return s.WriteOption(1, QStringLiteral("A"), QString(513, QChar(0xe9))); }},
    {"Value1025Ascii",
     [](TTermSdk& s) { return s.WriteOption(1, QStringLiteral("A"), QString(1025, u'v')); }},
};

class UnsendableArguments : public NetLink, public ::testing::WithParamInterface<Unsendable> {};

TEST_P(UnsendableArguments, FailPlainlyWithoutTraffic) {
    HostileTerminal terminal;
    open(terminal);
    // Refused before any traffic, with a failure text, and the link stays open.
    EXPECT_EQ(GetParam().call(sdk_), kComFalse);
    EXPECT_FALSE(sdk_.lastFailure().isEmpty());
    EXPECT_TRUE(sdk_.isLinkOpen());
    QString text;
    ASSERT_EQ(sdk_.ReadVendor(text), kComTrue);
    // The next request still carries sequence 2: nothing went out in between.
    EXPECT_EQ(terminal.log(), (Strings{"1:HELLO:1", "1:READ_INFO:2"}));
}

INSTANTIATE_TEST_SUITE_P(Arguments, UnsendableArguments, ::testing::ValuesIn(kUnsendable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetLink, WithoutALinkEveryOperationFailsPlainly) {
    HostileTerminal terminal;
    open(terminal);
    sdk_.CloseLink();
    ASSERT_TRUE(terminal.waitForLog("1:closed", kCloseSeen));

    QString text = QStringLiteral("stale");
    // Every operation, reads and writes alike, must fail the same way once the link is closed.
    const std::function<ComBool()> calls[] = {
        [&] { return sdk_.SetTerminalEnabled(1, kComTrue); },
        [&] { return sdk_.RestartTerminal(1); },
        [&] { return sdk_.ReadFirmwareVersion(1, text); },
        [&] { return sdk_.ReadProductName(1, text); },
        [&] { return sdk_.ReadVendor(text); },
        [&] { return sdk_.ReadSerialNumber(1, text); },
        [&] { return sdk_.ReadSdkVersion(text); },
        [&] { return sdk_.ReadOption(1, QStringLiteral("A"), text); },
        [&] { return sdk_.WriteOption(1, QStringLiteral("A"), QStringLiteral("1")); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), kComFalse);
        EXPECT_TRUE(sdk_.lastFailure().contains(QStringLiteral("no link to the terminal")))
            << sdk_.lastFailure().toStdString();
    }
    // The failed reads emptied text, even though it started as "stale".
    EXPECT_TRUE(text.isEmpty());
    sdk_.CloseLink();  // closing nothing is fine
    // Nothing reached the terminal after BYE.
    EXPECT_EQ(terminal.log(), (Strings{"1:HELLO:1", "1:BYE:2", "1:closed"}));
}

TEST_F(NetLink, RefusesAddressesThatAreNotStrictIpv4Literals) {
    HostileTerminal terminal;
    // Each bad address must fail within 500 ms with "not an IPv4 address". The terminal's empty
    // log shows no connection was tried.
    for (const char* text : {"127.1", "localhost", "127.0.0.1 ", "0x7f.0.0.1", "127.0.0.256", ""}) {
        const QString address = QString::fromLatin1(text);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(sdk_.OpenNetworkLink(address, terminal.port()), kComFalse)
            << address.toStdString();
        EXPECT_LT(clock.elapsed(), 500);
        EXPECT_TRUE(sdk_.lastFailure().contains(QStringLiteral("not an IPv4 address")));
    }
    // Ports outside 1 to 65535 get an exact message that quotes the port.
    for (const int port : {0, -1, 65536}) {
        EXPECT_EQ(sdk_.OpenNetworkLink(kLoopback, port), kComFalse) << port;
        EXPECT_EQ(sdk_.lastFailure(),
                  QStringLiteral("Port %1 is not between 1 and 65535.").arg(port));
    }
    EXPECT_TRUE(terminal.log().empty());
}

TEST_F(NetLink, RefusedPortFailsPlainlyAndAtOnce) {
    quint16 port = 0;
    {
        QTcpServer probe;  // a port that was free a moment ago and now has no listener
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QElapsedTimer clock;
    clock.start();
    // A refused connection must fail within a second, with a message naming the port.
    EXPECT_EQ(sdk_.OpenNetworkLink(kLoopback, port), kComFalse);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(
        sdk_.lastFailure(),
        QStringLiteral("Nothing is listening on port %1 there (connection refused).").arg(port));
}

// A failed open leaves no link behind, even when one was open before.
TEST_F(NetLink, FailedOpenLeavesNoLink) {
    HostileTerminal good;
    // Answers every request, HELLO included, with status 7, the BUSY status.
    HostileTerminal busy([](Turn& t) { t.reply(7, ""); });
    open(good);
    EXPECT_EQ(sdk_.OpenNetworkLink(kLoopback, busy.port()), kComFalse);
    EXPECT_FALSE(sdk_.isLinkOpen());
    EXPECT_TRUE(good.waitForLog("1:closed", kCloseSeen));
    // The good terminal saw BYE, so the old link was closed properly before the new open failed.
    EXPECT_EQ(good.log(), (Strings{"1:HELLO:1", "1:BYE:2", "1:closed"}));
}

#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
// A socket this program cannot make (its descriptors used up) is its own kind of failure, not a
// terminal that cannot be reached: nothing was tried. Not under the sanitizers: their checks make
// a pipe to test whether memory can be read, and with no descriptor left they report every
// virtual call as one on a broken object.
TEST_F(NetLink, ASocketThatCannotBeMadeIsNoResourcesNotNoConnection) {
    HostileTerminal terminal;
    // Every descriptor below the limit taken, then the limit lowered to that.
    std::vector<int> taken;
    // Takes the lowest free descriptors one by one until dup fails or descriptor 255 has been
    // taken.
    for (int fd = ::dup(0); fd >= 0 && fd < 4096; fd = ::dup(0)) {
        taken.push_back(fd);
        if (fd >= 255) {
            break;
        }
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // The soft limit becomes one above the highest descriptor taken, so the socket cannot get a
    // descriptor.
    lowered.rlim_cur = static_cast<rlim_t>(taken.back()) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Everything to check is captured first. The limit and the descriptors are then restored
    // before any expectation runs.
    const ComBool opened = sdk_.OpenNetworkLink(kLoopback, terminal.port());
    const auto kind = sdk_.lastOpenFailure();
    const QString failure = sdk_.lastFailure();
    ::setrlimit(RLIMIT_NOFILE, &before);
    for (const int fd : taken) {
        ::close(fd);
    }
    EXPECT_EQ(opened, kComFalse);
    EXPECT_EQ(kind, TNetTermSdk::OpenFailure::NoResources);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("This program could not make a socket")))
        << failure.toStdString();
    // The terminal saw no connection: nothing was tried.
    EXPECT_TRUE(terminal.log().empty());
}
#endif

}  // namespace
}  // namespace pairvane
