// Flights on the network link: requests pipelined behind a version-2 HELLO, the fallback to
// version 1, the window a terminal may announce, and how a flight broken part way comes back.

#include "terminal_sdk/net_term_sdk.h"
#include "terminal_sdk/tests/counting_terminal.h"
#include "terminal_sdk/tests/hostile_terminal.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace pairvane {
namespace {

using namespace std::chrono_literals;
using testing::CountingTerminal;
using testing::HostileTerminal;
using Turn = HostileTerminal::Turn;
using Kind = TTermOperation::Kind;

const QString kLoopback = QStringLiteral("127.0.0.1");
// HELLO as the raw command number that frames carry, for comparing with turn.request.command.
constexpr std::uint16_t kHello = static_cast<std::uint16_t>(protocol::Command::Hello);

// True only for a HELLO whose first payload byte asks for the pipelined version. That tells the
// first attempt apart from a version-1 HELLO sent afterwards.
bool asksVersion2(const Turn& turn) {
    return turn.request.command == kHello && !turn.request.payload.empty() &&
           turn.request.payload[0] == protocol::kPipelinedVersion;
}

// One option read on terminal 1 per name, in order, so outcome i belongs to name i.
std::vector<TTermOperation> optionReads(std::initializer_list<const char*> names) {
    std::vector<TTermOperation> reads;
    for (const char* name : names) {
        reads.push_back(TTermOperation::readOption(1, QString::fromLatin1(name)));
    }
    return reads;
}

TEST(Flight, ConnectSendsHelloAndFifteenReadsBeforeAwaitingAnyReply) {
    // The flight is 5 vendor reads plus 10 option reads, so 15 operations. With HELLO that makes
    // the 16 requests the terminal must have seen before it answered anything.
    CountingTerminal terminal(16);
    TNetTermSdk sdk;
    std::vector<TTermOperation> reads(5, TTermOperation::read(Kind::ReadVendor, 0));
    const auto options = optionReads({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
    reads.insert(reads.end(), options.begin(), options.end());
    std::vector<TTermOutcome> outcomes;
    bool opened = false;

    ASSERT_EQ(sdk.OpenNetworkLinkAndRun(kLoopback, terminal.port(), reads, outcomes, opened),
              kComTrue)
        << sdk.lastFailure().toStdString();

    EXPECT_TRUE(opened);
    // Version 2 shows the pipelined HELLO was accepted.
    EXPECT_EQ(sdk.linkVersion(), 2);
    ASSERT_EQ(outcomes.size(), 15u);
    for (const TTermOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.ok, kComTrue);
        EXPECT_EQ(outcome.text, QStringLiteral("1"));
    }
    sdk.CloseLink();
    EXPECT_EQ(terminal.seenBeforeAnswering(), 16);
}

TEST(Flight, AVersionOneTerminalIsAskedAgainOnANewConnectionAndTheReadsGoOneByOne) {
    // A terminal that refuses the version-2 HELLO with UnsupportedVersion and hangs up, and
    // answers everything else.
    HostileTerminal terminal([](Turn& turn) {
        if (asksVersion2(turn)) {
            turn.reply(static_cast<std::uint16_t>(protocol::Status::UnsupportedVersion),
                       "version 1 only");
            turn.hangUp();
            return;
        }
        HostileTerminal::answerEverything(turn);
    });
    TNetTermSdk sdk;
    std::vector<TTermOutcome> outcomes;
    bool opened = false;

    ASSERT_EQ(sdk.OpenNetworkLinkAndRun(kLoopback, terminal.port(), optionReads({"A", "B"}),
                                        outcomes, opened),
              kComTrue)
        << sdk.lastFailure().toStdString();

    EXPECT_EQ(sdk.linkVersion(), 1);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].text, QStringLiteral("1"));
    sdk.CloseLink();
    // Log entries start with the connection number. On the second connection the sequences restart
    // at 1, and the two reads come between HELLO and BYE.
    ASSERT_TRUE(terminal.waitForLog("2:closed", 3s));
    std::vector<std::string> second;
    for (const std::string& entry : terminal.log()) {
        if (entry.starts_with("2:")) {
            second.push_back(entry);
        }
    }
    EXPECT_EQ(second, (std::vector<std::string>{"2:HELLO:1", "2:READ_OPTION:2", "2:READ_OPTION:3",
                                                "2:BYE:4", "2:closed"}));
    // The very first request was the version-2 HELLO, so the version-1 connection came only after
    // that refusal.
    EXPECT_EQ(terminal.requests().at(0).payload.at(0), protocol::kPipelinedVersion);
}

// A window the terminal announces in its HELLO reply, and whether the link must accept it.
struct WindowCase {
    const char* name;
    std::uint16_t window;
    bool opens;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class AnnouncedWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(AnnouncedWindow, OutsideSixteenToSixtyFourIsNotATerminal) {
    const std::uint16_t window = GetParam().window;
    HostileTerminal terminal([window](Turn& turn) {
        // Every HELLO is answered with a status-0 reply carrying the test's window, whichever
        // version it asks for.
        if (turn.request.command == kHello) {
            turn.send(protocol::encodeReply(kHello, turn.request.sequence,
                                            protocol::Reply{0, "", window}));
            return;
        }
        HostileTerminal::answerEverything(turn);
    });
    TNetTermSdk sdk;

    EXPECT_EQ(isTrue(sdk.OpenNetworkLink(kLoopback, terminal.port())), GetParam().opens)
        << sdk.lastFailure().toStdString();
    if (!GetParam().opens) {
        EXPECT_EQ(sdk.lastOpenFailure(), TNetTermSdk::OpenFailure::NotATerminal);
        EXPECT_FALSE(sdk.isLinkOpen());
    }
}

// A row on each side of both edges: 15 and 65 are refused, 16 and 64 accepted.
INSTANTIATE_TEST_SUITE_P(Rows, AnnouncedWindow,
                         ::testing::Values(WindowCase{"JustBelow", 15, false},
                                           WindowCase{"Least", 16, true},
                                           WindowCase{"Most", 64, true},
                                           WindowCase{"JustAbove", 65, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BreakCase {
    const char* name;
    std::function<void(Turn&)> third;  // what the terminal does with the flight's third request
    const char* happened;              // how the error says it
};

void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenFlight : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BrokenFlight, RaisesOneErrorNamingTheFirstUnansweredAndKeepsTheAnswersBeforeIt) {
    // Counts requests in the order they arrive: HELLO, A, then B. So the third request, the one
    // that gets broken, is the read of B.
    int turns = 0;
    HostileTerminal terminal([&turns](Turn& turn) {
        if (++turns == 3) {
            GetParam().third(turn);
            return;
        }
        HostileTerminal::answerEverything(turn);
    });
    TNetTermSdk sdk;
    std::vector<TTermOutcome> outcomes;
    bool opened = false;

    try {
        sdk.OpenNetworkLinkAndRun(kLoopback, terminal.port(), optionReads({"A", "B", "C", "D"}),
                                  outcomes, opened);
        FAIL() << "a broken flight raised nothing";
    } catch (const TTermSdkError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Terminal 127.0.0.1: "), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().happened), std::string::npos) << message;
        EXPECT_NE(message.find("READ_OPTION B"), std::string::npos) << message;
    }
    // opened is true because HELLO succeeded before the flight broke, even though the link is now
    // closed.
    EXPECT_TRUE(opened);
    EXPECT_FALSE(sdk.isLinkOpen());
    // Only A's outcome survives. The error names B, the first request without an answer.
    ASSERT_EQ(outcomes.size(), 1u);  // HELLO and the read of A were answered
    EXPECT_EQ(outcomes[0].text, QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenFlight,
    ::testing::Values(BreakCase{"Garbage",
                                [](Turn& turn) {
                                    // Fourteen bytes that do not form a reply frame.
                                    turn.send(protocol::Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e',
                                                              '!', '!', '!', '!', '!', '!', '!'});
                                },
                                "not a reply frame"},
                      BreakCase{"DropAfterTheSecondReply", [](Turn& turn) { turn.hangUp(); },
                                "the connection broke during"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each reply's limit runs from the later of its request leaving and the reply before it arriving:
// replies spaced just under the limit pass however long the flight takes, one just over it breaks
// the flight.
struct SpacingCase {
    const char* name;
    std::chrono::milliseconds spacing;
    bool answered;
};

void PrintTo(const SpacingCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplySpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(ReplySpacing, EachReplyIsTimedFromTheOneBefore) {
    const auto spacing = GetParam().spacing;
    HostileTerminal terminal([spacing](Turn& turn) {
        // Every request except HELLO is answered only after pausing for spacing. When pause
        // returns false, the turn ends without a reply.
        if (turn.request.command != kHello && !turn.pause(spacing)) {
            return;
        }
        HostileTerminal::answerEverything(turn);
    });
    // With these limits, replies spaced 250 ms apart pass and 600 ms apart do not.
    TNetTermSdk sdk(TLinkTimeLimits{3000ms, 400ms, 1000ms});
    ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
    std::vector<TTermOutcome> outcomes;

    bool raised = false;
    try {
        // At 600 ms the reply to A is already late. No outcomes come back and the error names
        // READ_OPTION A.
        sdk.RunFlight(optionReads({"A", "B", "C"}), outcomes);
    } catch (const TTermSdkError& error) {
        raised = true;
        EXPECT_NE(std::string(error.what()).find("no reply to READ_OPTION A"), std::string::npos)
            << error.what();
    }

    EXPECT_EQ(raised, !GetParam().answered);
    EXPECT_EQ(outcomes.size(), GetParam().answered ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplySpacing,
                         ::testing::Values(SpacingCase{"JustUnderTheLimit", 250ms, true},
                                           SpacingCase{"JustOverTheLimit", 600ms, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Rejected reply to one write fails only that outcome. The writes before and after it are still
// sent and succeed.
TEST(Flight, ARefusedWriteInTheMiddleStopsNothingAfterIt) {
    HostileTerminal terminal([](Turn& turn) {
        // decodeRequest returns a variant, and this assumes every request the link sends decodes.
        // get_if gives null for anything that is not a write.
        const auto request = protocol::decodeRequest(turn.request.command, turn.request.payload);
        const auto* write =
            std::get_if<protocol::WriteOptionRequest>(&std::get<protocol::Request>(request));
        if (write && write->name == "B") {
            turn.reply(static_cast<std::uint16_t>(protocol::Status::Rejected),
                       "value must be 0 or 1");
            return;
        }
        HostileTerminal::answerEverything(turn);
    });
    TNetTermSdk sdk;
    ASSERT_EQ(sdk.OpenNetworkLink(kLoopback, terminal.port()), kComTrue);
    std::vector<TTermOutcome> outcomes;

    sdk.RunFlight({TTermOperation::setEnabled(1, kComFalse),
                   TTermOperation::writeOption(1, QStringLiteral("A"), QStringLiteral("1")),
                   TTermOperation::writeOption(1, QStringLiteral("B"), QStringLiteral("2")),
                   TTermOperation::writeOption(1, QStringLiteral("C"), QStringLiteral("3"))},
                  outcomes);

    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].ok, kComTrue);
    EXPECT_EQ(outcomes[1].ok, kComTrue);
    EXPECT_EQ(outcomes[2].ok, kComFalse);
    // The failure reads as the status word, a colon and the terminal's reason.
    EXPECT_EQ(outcomes[2].failure, QStringLiteral("REJECTED: value must be 0 or 1"));
    EXPECT_EQ(outcomes[3].ok, kComTrue);
    EXPECT_TRUE(sdk.isLinkOpen());
    sdk.CloseLink();
    ASSERT_TRUE(terminal.waitForLog("1:closed", 3s));
    const auto log = terminal.log();
    // All four requests went on one connection with sequences 2 to 5, including the one after the
    // refusal, followed by BYE.
    EXPECT_EQ(log, (std::vector<std::string>{"1:HELLO:1", "1:SET_ENABLED:2", "1:WRITE_OPTION:3",
                                             "1:WRITE_OPTION:4", "1:WRITE_OPTION:5", "1:BYE:6",
                                             "1:closed"}));
}

}  // namespace
}  // namespace pairvane
