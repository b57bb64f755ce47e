/*
 * Tests handleRequest on a Terminal value directly, with no sockets. It builds request frames
 * either by encoding a Request or by hand from a raw payload, and parses each reply back through a
 * FrameReader and decodeReply. The Handler fixture starts every test at factoryState, with a
 * StateSaver that records each saved state or returns the text set in saveProblem. Connections are
 * plain ids, so the tests can make requests from two peers in any order and call endConnection to
 * simulate a peer going away. Each test checks one or more of the outcome's parts: reply status,
 * echoed command and sequence, next step, linked flag, events and log line.
 */
#include "emulator/request_handler.h"

#include "terminal_sdk/protocol/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <sstream>

namespace pairvane::emulator {
namespace {

using protocol::Bytes;
using protocol::Command;
using protocol::Frame;
using protocol::Status;

// Reads whitespace-separated hex numbers and keeps the low byte of each. It stops at the first
// token that is not hex, and empty text gives no bytes.
Bytes hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Expects the bytes to hold one complete request frame. On failure it records the failure and
// returns an empty Frame so the test can go on.
Frame frameFromBytes(const Bytes& bytes) {
    protocol::FrameReader reader(protocol::FrameKind::Request);
    reader.feed(bytes);
    auto frame = reader.take();
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(Frame{});
}

// Builds the frame by hand, so payloads the encoder would refuse can still reach the handler; the
// status field is always 0.
Frame rawRequest(Command command, const Bytes& payload, std::uint32_t sequence = 1) {
    return {protocol::FrameKind::Request, static_cast<std::uint16_t>(command), 0, sequence,
            payload};
}

// Encodes the request and parses it back, so the handler gets exactly the frame it would read off
// the wire.
Frame request(const protocol::Request& r, std::uint32_t sequence = 1) {
    const auto bytes = protocol::encodeRequest(r, sequence);
    EXPECT_TRUE(bytes.has_value());
    return frameFromBytes(bytes.value_or(Bytes{}));
}

// What the peer would read from an outcome's reply.
struct Received {
    std::uint16_t command = 0;
    std::uint32_t sequence = 0;
    Status status = Status::Ok;
    std::string text;
};

// The reader must take every byte of the reply, so a reply holding more than one frame or trailing
// bytes fails. The text is empty when the payload does not decode.
Received received(const HandledRequest& outcome) {
    EXPECT_TRUE(outcome.reply.has_value()) << outcome.logLine;
    if (!outcome.reply) {
        return {};
    }
    protocol::FrameReader reader(protocol::FrameKind::Reply);
    EXPECT_EQ(reader.feed(*outcome.reply), outcome.reply->size());
    const auto frame = reader.take();
    EXPECT_TRUE(frame.has_value());
    const auto reply = protocol::decodeReply(frame->command, frame->status, frame->payload);
    EXPECT_TRUE(reply.has_value());
    return {frame->command, frame->sequence, static_cast<Status>(frame->status),
            reply ? reply->text : std::string()};
}

const protocol::HelloRequest kHello{1, "pairvane"};

// A terminal with two connections, 1 and 2, and a state saver that records or fails.
class Handler : public ::testing::Test {
protected:
    // Each test gets its own fixture, so the state, the saved list and saveProblem start fresh
    // every time.
    Handler() { terminal.state = factoryState(); }

    HandledRequest send(ConnectionId from, const Frame& frame) {
        return handleRequest(terminal, from, frame, save);
    }
    HandledRequest send(ConnectionId from, const protocol::Request& r) {
        return send(from, request(r));
    }
    // A fatal ASSERT inside a helper only returns from the helper, so a failed link still lets the
    // calling test carry on.
    void link(ConnectionId from) {
        ASSERT_EQ(received(send(from, kHello)).status, Status::Ok);
        ASSERT_EQ(terminal.linkHolder, from);
    }
    Status statusOf(ConnectionId from, const protocol::Request& r) {
        return received(send(from, r)).status;
    }

    Terminal terminal;
    std::vector<TerminalState> saved;
    std::optional<std::string> saveProblem;
    // When saveProblem is set, the saver returns it and records nothing. Otherwise it keeps a copy
    // of the state and reports success.
    StateSaver save = [this](const TerminalState& state) -> std::optional<std::string> {
        if (saveProblem) {
            return saveProblem;
        }
        saved.push_back(state);
        return std::nullopt;
    };
};

// HELLO by version: the version-2 terminal gives a version-2 HELLO its window and a version-1
// HELLO a plain OK; a version-1-only terminal refuses version 2 and closes, as the page's vector.
struct HelloVersionCase {
    const char* name;
    std::uint8_t spoken;  // the terminal's newest version
    std::uint8_t asked;
    // The whole expected reply, header included, compared byte for byte.
    const char* replyHex;
    NextStep next;
};

void PrintTo(const HelloVersionCase& c, std::ostream* os) {
    *os << c.name;
}

class HelloVersion : public Handler, public ::testing::WithParamInterface<HelloVersionCase> {};

// linked is expected exactly when the connection stays open, so a refused HELLO must never leave
// the connection holding the link.
TEST_P(HelloVersion, AnswersAsThePageSays) {
    terminal.protocolVersion = GetParam().spoken;
    const HandledRequest outcome = send(1, protocol::HelloRequest{GetParam().asked, "pairvane"});
    ASSERT_TRUE(outcome.reply.has_value());
    EXPECT_EQ(*outcome.reply, hex(GetParam().replyHex));
    EXPECT_EQ(outcome.next, GetParam().next);
    EXPECT_EQ(outcome.linked, GetParam().next == NextStep::KeepOpen);
}

// The two version-1 rows expect identical bytes, so a version-1 HELLO gets the same reply whether
// the terminal's newest version is 1 or 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelloVersion,
    ::testing::Values(
        HelloVersionCase{"Version2ToVersion2", 2, 2,
                         "54 4c 01 01 00 01 00 00 00 00 00 01 00 02 00 20", NextStep::KeepOpen},
        HelloVersionCase{"Version1ToVersion2", 2, 1, "54 4c 01 01 00 01 00 00 00 00 00 01 00 00",
                         NextStep::KeepOpen},
        HelloVersionCase{"Version2ToVersion1Only", 1, 2,
                         "54 4c 01 01 00 01 00 08 00 00 00 01 00 10 00 0e 76 65 72 73 69 6f 6e 20 "
                         "31 20 6f 6e 6c 79",
                         NextStep::CloseAfterReply},
        HelloVersionCase{"Version1ToVersion1Only", 1, 1,
                         "54 4c 01 01 00 01 00 00 00 00 00 01 00 00", NextStep::KeepOpen}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection uses `linked` to decide what renews its time: only requests on a held link.
TEST_F(Handler, TellsWhetherTheConnectionHoldsTheLinkAfterEachRequest) {
    EXPECT_FALSE(send(1, protocol::ReadInfoRequest{1, 1}).linked);  // NOT_READY
    EXPECT_TRUE(send(1, kHello).linked);
    EXPECT_TRUE(send(1, protocol::ReadInfoRequest{1, 1}).linked);
    EXPECT_FALSE(send(2, kHello).linked);  // BUSY
    EXPECT_FALSE(send(2, protocol::ReadInfoRequest{1, 1}).linked);
    // BYE gives up the link, so the outcome of BYE itself already reports false.
    EXPECT_FALSE(send(1, protocol::ByeRequest{}).linked);
}

// The byte-exact examples of the protocol page, answered by the terminal side.
TEST_F(Handler, AnswersTheProtocolExamplesByteForByte) {
    // All three frames arrive on connection 1, and the later two only get past NOT_READY because
    // this HELLO links it.
    const HandledRequest hello =
        send(1, frameFromBytes(hex("54 4c 01 00 00 01 00 00 00 00 00 01 00 0b "
                                   "01 00 08 70 61 69 72 76 61 6e 65")));
    EXPECT_EQ(hello.reply, hex("54 4c 01 01 00 01 00 00 00 00 00 01 00 00"));

    const HandledRequest vendor =
        send(1, frameFromBytes(hex("54 4c 01 00 00 20 00 00 00 00 00 04 00 02 00 03")));
    EXPECT_EQ(vendor.reply, hex("54 4c 01 01 00 20 00 00 00 00 00 04 00 14 00 12 45 6d 75 6c 61 "
                                "74 65 64 20 54 65 72 6d 69 6e 61 6c 73"));

    const HandledRequest rejected =
        send(1, frameFromBytes(hex("54 4c 01 00 00 31 00 00 00 00 00 09 00 "
                                   "10 01 00 0a 7e 41 43 57 69 65 67 61 6e "
                                   "64 00 01 32")));
    // A REJECTED write leaves the connection open and the link held.
    EXPECT_EQ(rejected.reply, hex("54 4c 01 01 00 31 00 06 00 00 00 09 00 16 00 14 76 61 6c 75 65 "
                                  "20 6d 75 73 74 20 62 65 20 30 20 6f 72 20 31"));
    EXPECT_EQ(rejected.next, NextStep::KeepOpen);
}

struct PrecedenceCase {
    const char* what;
    bool linked;  // whether connection 1 holds the link before the request
    Frame frame;
    Status status;
    NextStep next;
    friend void PrintTo(const PrecedenceCase& c, std::ostream* os) { *os << c.what; }
};

class StatusPrecedence : public Handler, public ::testing::WithParamInterface<PrecedenceCase> {};

// Even an error reply must echo the request's command and sequence, and none of these rows may
// save state.
TEST_P(StatusPrecedence, FirstApplicableStatusWins) {
    const PrecedenceCase& c = GetParam();
    if (c.linked) {
        link(1);
    }
    const HandledRequest outcome = send(1, c.frame);
    const Received reply = received(outcome);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.command, c.frame.command);
    EXPECT_EQ(reply.sequence, c.frame.sequence);
    EXPECT_EQ(outcome.next, c.next) << c.what;
    EXPECT_TRUE(saved.empty());
}

constexpr auto kKeep = NextStep::KeepOpen;
constexpr auto kClose = NextStep::CloseAfterReply;
const Bytes kName = hex("00 05 57 68 61 74 3f");  // text "What?"

// The parts one after the other. Appended through a back_inserter, not vector::insert: GCC 12 at
// -O3 (a Release build) inlines insert on a one-byte vector into these rows and reports a false
// -Warray-bounds on the memmove inside it.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        std::copy(part.begin(), part.end(), std::back_inserter(all));
    }
    return all;
}

// Rows that trigger two errors at once show which check comes first. Malformed beats wrong
// terminal, a wrong terminal number beats an unknown option, and an unknown option beats a value
// its rule refuses. A malformed HELLO keeps the connection open, while a well-formed HELLO of an
// unsupported version closes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusPrecedence,
    ::testing::Values(
        // Before HELLO the payload is never examined.
        PrecedenceCase{"unknown command before HELLO", false,
                       rawRequest(static_cast<Command>(0x0099), {}), Status::UnknownCommand, kKeep},
        PrecedenceCase{"garbage READ_OPTION before HELLO", false,
                       rawRequest(Command::ReadOption, hex("ff ff ff")), Status::NotReady, kKeep},
        PrecedenceCase{"BYE before HELLO", false, rawRequest(Command::Bye, {}), Status::NotReady,
                       kKeep},
        // HELLO: MALFORMED, UNSUPPORTED_VERSION, BUSY, OK.
        PrecedenceCase{"HELLO with a byte left over", false,
                       rawRequest(Command::Hello, hex("01 00 00 00")), Status::Malformed, kKeep},
        PrecedenceCase{"HELLO of version 3, malformed", false,
                       rawRequest(Command::Hello, hex("03 00 09")), Status::Malformed, kKeep},
        PrecedenceCase{"HELLO with a 65-byte name", false,
                       rawRequest(Command::Hello,
                                  [] {
                                      // The three-byte prefix followed by 65 bytes of 'a' gives
                                      // the 65-byte name this row is named after.
                                      Bytes b = hex("01 00 41");
                                      b.resize(b.size() + 65, 'a');
                                      return b;
                                  }()),
                       Status::Malformed, kKeep},
        PrecedenceCase{"HELLO of version 3", false, rawRequest(Command::Hello, hex("03 00 00")),
                       Status::UnsupportedVersion, kClose},
        PrecedenceCase{"HELLO of version 0", false, rawRequest(Command::Hello, hex("00 00 00")),
                       Status::UnsupportedVersion, kClose},
        PrecedenceCase{"HELLO again on the link", true, rawRequest(Command::Hello, hex("01 00 00")),
                       Status::Ok, kKeep},
        // After HELLO: UNKNOWN_COMMAND, MALFORMED, WRONG_TERMINAL, NOT_FOUND, REJECTED.
        PrecedenceCase{"unknown command", true, rawRequest(static_cast<Command>(0x0012), {}),
                       Status::UnknownCommand, kKeep},
        PrecedenceCase{"wrong terminal and malformed", true,
                       rawRequest(Command::ReadInfo, hex("07 03 00")), Status::Malformed, kKeep},
        PrecedenceCase{"SET_ENABLED 2", true, rawRequest(Command::SetEnabled, hex("01 02")),
                       Status::Malformed, kKeep},
        PrecedenceCase{"option name with a space", true,
                       rawRequest(Command::ReadOption, hex("01 00 03 61 20 62")), Status::Malformed,
                       kKeep},
        PrecedenceCase{"empty option name", true, rawRequest(Command::ReadOption, hex("01 00 00")),
                       Status::Malformed, kKeep},
        PrecedenceCase{
            "invalid UTF-8 value", true,
            rawRequest(Command::WriteOption, hex("01 00 0a 57 69 65 67 61 6e 64 49 44 00 01 ff")),
            Status::Malformed, kKeep},
        PrecedenceCase{"wrong terminal and unknown option", true,
                       rawRequest(Command::ReadOption, joined({Bytes{7}, kName})),
                       Status::WrongTerminal, kKeep},
        PrecedenceCase{"RESTART of another terminal", true, rawRequest(Command::Restart, hex("02")),
                       Status::WrongTerminal, kKeep},
        PrecedenceCase{"unknown option with a bad value", true,
                       rawRequest(Command::WriteOption, joined({Bytes{1}, kName, hex("00 01 78")})),
                       Status::NotFound, kKeep},
        PrecedenceCase{"READ_INFO item 0", true, rawRequest(Command::ReadInfo, hex("01 00")),
                       Status::NotFound, kKeep},
        PrecedenceCase{"READ_INFO item 6", true, rawRequest(Command::ReadInfo, hex("00 06")),
                       Status::NotFound, kKeep},
        PrecedenceCase{"value its rule refuses", true,
                       request(protocol::WriteOptionRequest{1, "AntiPassbackOn", "9"}),
                       Status::Rejected, kKeep}),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so "HELLO with a 65-byte name"
        // becomes "HELLO_with_a_65_byte_name".
        std::string name = info.param.what;
        for (char& ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Terminal 5 answers requests for 5 or 0 and refuses any other number with WRONG_TERMINAL, for
// options as well as info.
TEST_F(Handler, AnswersToItsOwnNumberAndToZeroOnly) {
    terminal.number = 5;
    link(1);
    EXPECT_EQ(statusOf(1, protocol::ReadInfoRequest{5, 1}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::ReadInfoRequest{0, 1}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::ReadInfoRequest{1, 1}), Status::WrongTerminal);
    EXPECT_EQ(statusOf(1, protocol::ReadOptionRequest{1, "WiegandID"}), Status::WrongTerminal);
}

TEST_F(Handler, ReadsTheIdentityItems) {
    // Items 1 to 5 are read back in the order of the identity fields.
    terminal.state.identity = {"fw 9", "product X", "maker Y", "serial Z", "sdk 2"};
    link(1);
    const std::vector<std::pair<std::uint8_t, std::string>> items = {
        {1, "fw 9"}, {2, "product X"}, {3, "maker Y"}, {4, "serial Z"}, {5, "sdk 2"}};
    for (const auto& [item, text] : items) {
        const Received reply = received(send(1, protocol::ReadInfoRequest{1, item}));
        EXPECT_EQ(reply.status, Status::Ok) << int(item);
        EXPECT_EQ(reply.text, text) << int(item);
    }
}

// The saver runs exactly once, with the new value already in the state. The text is stored as
// written, so "007" is not turned into 7.
TEST_F(Handler, AcceptedWriteIsSavedBeforeItsOkAndReadsBackAsWritten) {
    link(1);
    const Received reply =
        received(send(1, protocol::WriteOptionRequest{1, "ExtWGInPulseWidth", "007"}));
    ASSERT_EQ(reply.status, Status::Ok);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.back().options.at("ExtWGInPulseWidth"), "007");

    const Received read = received(send(1, protocol::ReadOptionRequest{0, "ExtWGInPulseWidth"}));
    EXPECT_EQ(read.status, Status::Ok);
    EXPECT_EQ(read.text, "007");
}

// A failed save turns the write into REJECTED with the saver's text in the reply, and reading the
// option back still gives the factory "0".
TEST_F(Handler, AWriteThatCannotBeSavedIsRejectedAndTheOldValueKept) {
    link(1);
    saveProblem = "disk full";
    const Received reply = received(send(1, protocol::WriteOptionRequest{1, "WiegandID", "12"}));
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_NE(reply.text.find("disk full"), std::string::npos) << reply.text;
    EXPECT_EQ(received(send(1, protocol::ReadOptionRequest{1, "WiegandID"})).text, "0");
}

// A rejected value neither calls the saver nor changes anything in the state.
TEST_F(Handler, ARejectedValueChangesNothing) {
    link(1);
    const Received reply = received(send(1, protocol::WriteOptionRequest{1, "~APBFO", "2"}));
    EXPECT_EQ(reply.status, Status::Rejected);
    EXPECT_EQ(reply.text, "value must be 0 or 1");
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(terminal.state, factoryState());
}

// A second HELLO gets BUSY and the connection closes, but the holder stays 1. Only BYE clears the
// holder, after which connection 2 can link.
TEST_F(Handler, OneLinkAtATime) {
    link(1);
    const HandledRequest busy = send(2, kHello);
    EXPECT_EQ(received(busy).status, Status::Busy);
    EXPECT_EQ(busy.next, NextStep::CloseAfterReply);
    EXPECT_EQ(terminal.linkHolder, 1u);
    // A connection without the link is not ready, whoever holds it.
    EXPECT_EQ(statusOf(2, protocol::ReadInfoRequest{0, 3}), Status::NotReady);

    const HandledRequest bye = send(1, protocol::ByeRequest{});
    EXPECT_EQ(received(bye).status, Status::Ok);
    EXPECT_EQ(bye.next, NextStep::CloseAfterReply);
    EXPECT_EQ(terminal.linkHolder, std::nullopt);
    link(2);
}

// Each pass links connection 1 again and disables the terminal, so each ending must both re-enable
// the terminal and clear the holder.
TEST_F(Handler, DisabledOnlyWhileItsLinkLasts) {
    struct Ending {
        const char* how;
        std::function<void()> end;
    };
    const std::vector<Ending> endings = {
        {"BYE", [this] { send(1, protocol::ByeRequest{}); }},
        {"connection gone", [this] { endConnection(terminal, 1); }},
    };
    for (const Ending& ending : endings) {
        link(1);
        const HandledRequest disable = send(1, protocol::SetEnabledRequest{1, 0});
        EXPECT_EQ(received(disable).status, Status::Ok);
        EXPECT_EQ(disable.events, std::vector<std::string>{"terminal disabled"});
        ASSERT_FALSE(terminal.enabled);

        // Another connection ending leaves the link and the state alone.
        EXPECT_TRUE(endConnection(terminal, 2).empty());
        EXPECT_FALSE(terminal.enabled) << ending.how;

        ending.end();
        EXPECT_TRUE(terminal.enabled) << ending.how;
        EXPECT_EQ(terminal.linkHolder, std::nullopt) << ending.how;
    }
}

// An event is reported only when the enabled state actually changes, so a second enable reports
// nothing. Ending the link then reports only "link closed", since the terminal is already enabled.
TEST_F(Handler, ReportsEnableChangesAsEvents) {
    link(1);
    EXPECT_EQ(send(1, protocol::SetEnabledRequest{0, 0}).events,
              std::vector<std::string>{"terminal disabled"});
    EXPECT_EQ(send(1, protocol::SetEnabledRequest{0, 1}).events,
              std::vector<std::string>{"terminal enabled"});
    EXPECT_TRUE(send(1, protocol::SetEnabledRequest{0, 1}).events.empty());
    EXPECT_EQ(endConnection(terminal, 1), std::vector<std::string>{"link closed"});
}

// The handler does not restart the terminal itself; it answers OK and tells its caller to restart
// once the reply is sent.
TEST_F(Handler, RestartIsAnsweredThenCarriedOut) {
    link(1);
    const HandledRequest restart = send(1, protocol::RestartRequest{0});
    EXPECT_EQ(received(restart).status, Status::Ok);
    EXPECT_EQ(restart.next, NextStep::RestartAfterReply);
}

// With refuseRestart, RESTART is answered REJECTED with a fixed text and the link stays open. A
// request for another terminal's number still gets WRONG_TERMINAL before the fault is checked.
TEST_F(Handler, RefuseRestartFaultAnswersRejectedAndTheLinkCarriesOn) {
    terminal.faults.refuseRestart = true;
    link(1);
    const HandledRequest restart = send(1, protocol::RestartRequest{0});
    EXPECT_EQ(received(restart).status, Status::Rejected);
    EXPECT_EQ(received(restart).text, "this terminal cannot restart now");
    EXPECT_EQ(restart.next, NextStep::KeepOpen);
    EXPECT_TRUE(restart.linked);
    EXPECT_EQ(restart.logLine, "RESTART 0: REJECTED (this terminal cannot restart now)");
    // Still the terminal it was: the link answers, and another terminal's number still comes first.
    EXPECT_EQ(statusOf(1, protocol::ReadOptionRequest{1, "WiegandID"}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::RestartRequest{2}), Status::WrongTerminal);
    EXPECT_EQ(terminal.linkHolder, 1u);
}

// Each fault acts only on the operation and name it lists: rejectedWrites refuses writes of
// WiegandID, and missingOptions hides ~APBFO from reads while a write to it still passes.
// missingInfo hides info item 3 only.
TEST_F(Handler, FaultsRefuseWhatTheyName) {
    terminal.faults.rejectedWrites = {"WiegandID"};
    terminal.faults.missingOptions = {"~APBFO"};
    terminal.faults.missingInfo = {3};
    link(1);
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "WiegandID", "0"}), Status::Rejected);
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "Encryption", "1"}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::ReadOptionRequest{1, "~APBFO"}), Status::NotFound);
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "~APBFO", "1"}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::ReadOptionRequest{1, "Encryption"}), Status::Ok);
    EXPECT_EQ(statusOf(1, protocol::ReadInfoRequest{0, 3}), Status::NotFound);
    EXPECT_EQ(statusOf(1, protocol::ReadInfoRequest{0, 2}), Status::Ok);
}

// ignoredWrites answers OK without storing the value, only for the names it lists, and values are
// still checked against their rules first.
TEST_F(Handler, StoreOtherFaultAcknowledgesTheWriteButKeepsTheOldValue) {
    terminal.faults.ignoredWrites = {"WiegandID"};
    link(1);
    const std::string before = terminal.state.options.at("WiegandID");
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "WiegandID", "77"}), Status::Ok);
    EXPECT_EQ(terminal.state.options.at("WiegandID"), before);
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "Encryption", "1"}), Status::Ok);
    EXPECT_EQ(terminal.state.options.at("Encryption"), "1");
    // An invalid value is still refused: the fault hides the store, not the rules.
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "WiegandID", "x"}), Status::Rejected);
}

// The busy fault refuses HELLO even when no connection holds the link.
TEST_F(Handler, BusyFaultRefusesEveryHello) {
    terminal.faults.busy = true;
    const HandledRequest hello = send(1, kHello);
    EXPECT_EQ(received(hello).status, Status::Busy);
    EXPECT_EQ(hello.next, NextStep::CloseAfterReply);
    EXPECT_EQ(terminal.linkHolder, std::nullopt);
}

// The counts run across connections: the first WRITE_OPTION comes from connection 1, so the
// second, from connection 2, is dropped with no reply and the connection closes. The first
// READ_OPTION stalls. Each fault acts only at its count, so the requests after it are answered as
// usual.
TEST_F(Handler, CountedFaultsActOnTheirRequestOnlyAndCountAcrossConnections) {
    terminal.faults.dropAt = {{Command::WriteOption, 2}};
    terminal.faults.stallAt = {{Command::ReadOption, 1}};
    link(1);
    EXPECT_EQ(statusOf(1, protocol::WriteOptionRequest{1, "WiegandID", "1"}), Status::Ok);
    send(1, protocol::ByeRequest{});
    link(2);

    const HandledRequest dropped = send(2, protocol::WriteOptionRequest{1, "WiegandID", "2"});
    EXPECT_EQ(dropped.reply, std::nullopt);
    EXPECT_EQ(dropped.next, NextStep::CloseWithoutReply);
    EXPECT_EQ(terminal.state.options.at("WiegandID"), "1");  // a dropped write has no effect

    const HandledRequest stalled = send(2, protocol::ReadOptionRequest{1, "WiegandID"});
    EXPECT_EQ(stalled.reply, std::nullopt);
    EXPECT_EQ(stalled.next, NextStep::Stall);

    EXPECT_EQ(statusOf(2, protocol::WriteOptionRequest{1, "WiegandID", "3"}), Status::Ok);
    EXPECT_EQ(received(send(2, protocol::ReadOptionRequest{1, "WiegandID"})).text, "3");
}

// The value holds a newline, so it is rejected, and the log line must still stay on one line.
TEST_F(Handler, LogLineNamesTheRequestAndOutcomeOnOneLine) {
    link(1);
    const HandledRequest outcome = send(1, protocol::WriteOptionRequest{1, "WiegandFmt", "P\nE"});
    EXPECT_EQ(outcome.logLine.find('\n'), std::string::npos) << outcome.logLine;
    EXPECT_NE(outcome.logLine.find("WRITE_OPTION"), std::string::npos) << outcome.logLine;
    EXPECT_NE(outcome.logLine.find("WiegandFmt"), std::string::npos) << outcome.logLine;
    EXPECT_NE(outcome.logLine.find("REJECTED"), std::string::npos) << outcome.logLine;
}

}  // namespace
}  // namespace pairvane::emulator
