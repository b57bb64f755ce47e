// Payload fields and their bounds: what a terminal must answer with UNKNOWN_COMMAND or MALFORMED,
// what a client must refuse to send, and which replies break the protocol.

#include "terminal_sdk/protocol/messages.h"
#include "terminal_sdk/tests/hex.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace pairvane::protocol {
namespace {

// Payload pieces: raw bytes, or a text field (16-bit byte count, then the bytes as given).
struct Piece {
    // Encoded bytes of this piece, appended unchanged by payload().
    Bytes bytes;
    // Raw bytes as listed, so payload({{1, 0}}) contributes exactly 0x01 0x00.
    Piece(std::initializer_list<std::uint8_t> raw) : bytes(raw) {}
    // Announces the true length, giving a well-formed text field.
    static Piece text(const std::string& s) { return text(s, s.size()); }
    // The announced count may differ from the bytes that follow: text("pv", 3) writes 00 03 'p'
    // 'v', claiming one byte more than is there. The count is written high byte first, and only
    // its low 16 bits survive the casts.
    static Piece text(const std::string& s, std::size_t announced) {
        Piece p{static_cast<std::uint8_t>(announced >> 8), static_cast<std::uint8_t>(announced)};
        p.bytes.insert(p.bytes.end(), s.begin(), s.end());
        return p;
    }
};

// Joins the pieces in the order given; an empty list gives an empty payload.
Bytes payload(std::initializer_list<Piece> pieces) {
    Bytes out;
    for (const auto& p : pieces) {
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    return out;
}

// Each pair sits on either side of a limit the cases check: 64-byte names decode and 65-byte names
// do not, 1024-byte values decode and 1025-byte values do not.
const std::string k64(64, 'n');
const std::string k65(65, 'n');
const std::string k1024(1024, 'v');
const std::string k1025(1025, 'v');
// Any case whose expected value equals this takes the decode-and-re-encode branch, so no case can
// expect a Status whose value is 0xFFFF.
constexpr std::uint16_t kOk = 0xFFFF;  // marks a case that must decode

struct RequestCase {
    const char* name;
    std::uint16_t command;
    Bytes payload;
    std::uint16_t expected;  // a Status, or kOk
};

// Lets gtest show the case name on failure instead of dumping the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// Command numbers and payloads are raw, so unassigned commands and broken fields reach
// decodeRequest exactly as a terminal would receive them.
const RequestCase kRequestCases[] = {
    {"UnknownCommandZero", 0x0000, {}, std::uint16_t(Status::UnknownCommand)},
    {"UnknownCommand0003", 0x0003, payload({{1}}), std::uint16_t(Status::UnknownCommand)},
    {"UnknownCommandFFFF", 0xFFFF, {}, std::uint16_t(Status::UnknownCommand)},

    {"HelloEmpty", 0x0001, {}, std::uint16_t(Status::Malformed)},
    {"HelloWithoutName", 0x0001, payload({{1}}), std::uint16_t(Status::Malformed)},
    {"HelloNameCountPastEnd", 0x0001, payload({{1}, Piece::text("pv", 3)}),
     std::uint16_t(Status::Malformed)},
    {"HelloByteLeftOver", 0x0001, payload({{1}, Piece::text("pv"), {0}}),
     std::uint16_t(Status::Malformed)},
    {"HelloName65Bytes", 0x0001, payload({{1}, Piece::text(k65)}),
     std::uint16_t(Status::Malformed)},
    {"HelloName64Bytes", 0x0001, payload({{1}, Piece::text(k64)}), kOk},
    {"HelloEmptyName", 0x0001, payload({{1}, Piece::text("")}), kOk},
    {"HelloOtherVersionParses", 0x0001, payload({{2}, Piece::text("x")}), kOk},

    {"ByeWithPayload", 0x0002, payload({{0}}), std::uint16_t(Status::Malformed)},
    {"Bye", 0x0002, {}, kOk},

    {"SetEnabledTwo", 0x0010, payload({{1, 2}}), std::uint16_t(Status::Malformed)},
    {"SetEnabledFF", 0x0010, payload({{1, 0xFF}}), std::uint16_t(Status::Malformed)},
    {"SetEnabledMissingFlag", 0x0010, payload({{1}}), std::uint16_t(Status::Malformed)},
    {"SetEnabledByteLeftOver", 0x0010, payload({{1, 1, 0}}), std::uint16_t(Status::Malformed)},
    {"SetEnabledZero", 0x0010, payload({{1, 0}}), kOk},

    {"RestartEmpty", 0x0011, {}, std::uint16_t(Status::Malformed)},
    {"RestartByteLeftOver", 0x0011, payload({{1, 1}}), std::uint16_t(Status::Malformed)},
    {"RestartAnyTerminalParses", 0x0011, payload({{200}}), kOk},

    {"ReadInfoMissingItem", 0x0020, payload({{0}}), std::uint16_t(Status::Malformed)},
    {"ReadInfoUnknownItemParses", 0x0020, payload({{0, 9}}), kOk},

    {"ReadOptionEmptyName", 0x0030, payload({{1}, Piece::text("")}),
     std::uint16_t(Status::Malformed)},
    {"ReadOptionNameWithSpace", 0x0030, payload({{1}, Piece::text("Door Delay")}),
     std::uint16_t(Status::Malformed)},
    {"ReadOptionNameWithDel", 0x0030, payload({{1}, Piece::text("Door\x7f")}),
     std::uint16_t(Status::Malformed)},
    {"ReadOptionNameNonAscii", 0x0030, payload({{1}, Piece::text("T\xc3\xbcr")}),
     std::uint16_t(Status::Malformed)},
    {"ReadOptionName65Bytes", 0x0030, payload({{1}, Piece::text(k65)}),
     std::uint16_t(Status::Malformed)},
    {"ReadOptionName64Bytes", 0x0030, payload({{1}, Piece::text(k64)}), kOk},
    {"ReadOptionNameOneByte", 0x0030, payload({{1}, Piece::text("~")}), kOk},
    {"ReadOptionNoName", 0x0030, payload({{1}}), std::uint16_t(Status::Malformed)},

    {"WriteOptionValue1024", 0x0031, payload({{1}, Piece::text("A"), Piece::text(k1024)}), kOk},
    {"WriteOptionValue1025", 0x0031, payload({{1}, Piece::text("A"), Piece::text(k1025)}),
     std::uint16_t(Status::Malformed)},
    {"WriteOptionEmptyValue", 0x0031, payload({{1}, Piece::text("A"), Piece::text("")}), kOk},
    {"WriteOptionValueWithNul", 0x0031,
     payload({{1}, Piece::text("A"), Piece::text(std::string("a\0b", 3))}),
     std::uint16_t(Status::Malformed)},
    {"WriteOptionOverlongValue", 0x0031, payload({{1}, Piece::text("A"), Piece::text("\xc0\xaf")}),
     std::uint16_t(Status::Malformed)},
    {"WriteOptionCutCharacter", 0x0031, payload({{1}, Piece::text("A"), Piece::text("\xd0")}),
     std::uint16_t(Status::Malformed)},
    {"WriteOptionMissingValue", 0x0031, payload({{1}, Piece::text("A")}),
     std::uint16_t(Status::Malformed)},
    {"WriteOptionByteLeftOver", 0x0031, payload({{1}, Piece::text("A"), Piece::text("1"), {0}}),
     std::uint16_t(Status::Malformed)},
};

// Runs one decode check per row of kRequestCases.
class RequestPayloadTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestPayloadTest, DecodesOrGetsItsStatus) {
    const auto& c = GetParam();
    // The result is either a parsed Request or the Status the terminal must answer with.
    const auto decoded = decodeRequest(c.command, c.payload);
    if (c.expected == kOk) {
        ASSERT_TRUE(std::holds_alternative<Request>(decoded));
        // What parses must be sent again byte for byte.
        const auto again = encodeRequest(std::get<Request>(decoded), 3);
        // A request that decoded must also be accepted by the encoder.
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(Bytes(again->begin() + kHeaderSize, again->end()), c.payload);
    } else {
        // Rejected rows must yield a Status, and exactly the one the row names.
        ASSERT_TRUE(std::holds_alternative<Status>(decoded));
        EXPECT_EQ(std::uint16_t(std::get<Status>(decoded)), c.expected);
    }
}

// Test names come from the rows, so each name in one table must be unique and made only of
// characters gtest allows.
INSTANTIATE_TEST_SUITE_P(Requests, RequestPayloadTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A well-formed Request value holding a field the encoder has to reject.
struct RefusedRequest {
    const char* name;
    Request request;
};

void PrintTo(const RefusedRequest& c, std::ostream* os) {
    *os << c.name;
}

// Out-of-bounds values the client must never put on the wire, covering the decoder's bounds plus
// byte sequences that are not valid UTF-8, such as a lone 0xFF or an encoded surrogate.
const RefusedRequest kRefusedRequests[] = {
    {"HelloName65Bytes", HelloRequest{1, k65}},
    {"HelloNameInvalidUtf8", HelloRequest{1, "\xff"}},
    {"EnabledTwo", SetEnabledRequest{1, 2}},
    {"EmptyOptionName", ReadOptionRequest{1, ""}},
    {"OptionName65Bytes", ReadOptionRequest{1, k65}},
    {"OptionNameWithSpace", WriteOptionRequest{1, "a b", "1"}},
    {"OptionNameWithDel", WriteOptionRequest{1, "a\x7f", "1"}},
    {"Value1025Bytes", WriteOptionRequest{1, "A", k1025}},
    {"ValueWithNul", WriteOptionRequest{1, "A", std::string("\0", 1)}},
    {"ValueEncodedSurrogate", WriteOptionRequest{1, "A", "\xed\xa0\x80"}},
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedRequest> {};

TEST_P(RefusedRequestTest, IsNeverEncoded) {
    // Refusal shows up as an empty optional rather than a thrown error.
    EXPECT_FALSE(encodeRequest(GetParam().request, 1).has_value());
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequestTest, ::testing::ValuesIn(kRefusedRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// The status is a raw 16-bit number so that statuses outside the known set can be fed in; valid
// says whether decodeReply must return a value.
struct ReplyCase {
    const char* name;
    Command command;
    std::uint16_t status;
    Bytes payload;
    bool valid;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Status 0 with HELLO or WRITE_OPTION carries no payload, and with READ_INFO or READ_OPTION
// exactly one text. Status 6 needs a reason text, even an empty one, and status 5 takes no more
// than one text. An unknown status with one text is still accepted.
const ReplyCase kReplyCases[] = {
    {"OkHelloEmpty", Command::Hello, 0, {}, true},
    {"OkHelloWithByte", Command::Hello, 0, payload({{0}}), false},
    {"OkWriteWithText", Command::WriteOption, 0, payload({Piece::text("")}), false},
    {"OkReadInfoWithoutText", Command::ReadInfo, 0, {}, false},
    {"OkReadInfoByteLeftOver", Command::ReadInfo, 0, payload({Piece::text("x"), {0}}), false},
    {"OkReadOptionCountPastEnd", Command::ReadOption, 0, payload({Piece::text("x", 2)}), false},
    {"OkReadOptionInvalidUtf8", Command::ReadOption, 0, payload({Piece::text("\xe2\x82")}), false},
    {"OkReadOptionNul", Command::ReadOption, 0, payload({Piece::text(std::string("\0", 1))}),
     false},
    {"OkReadOption1025Bytes", Command::ReadOption, 0, payload({Piece::text(k1025)}), false},
    {"OkReadOption1024Bytes", Command::ReadOption, 0, payload({Piece::text(k1024)}), true},
    {"RejectedWithoutReason", Command::WriteOption, 6, {}, false},
    {"RejectedEmptyReason", Command::WriteOption, 6, payload({Piece::text("")}), true},
    {"NotFoundTwoTexts", Command::ReadOption, 5, payload({Piece::text("a"), Piece::text("b")}),
     false},
    {"UnknownStatusWithReason", Command::ReadInfo, 0x0042, payload({Piece::text("later")}), true},
};

class ReplyPayloadTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyPayloadTest, IsAcceptedOnlyWhenItFollowsTheProtocol) {
    const auto& c = GetParam();
    // Decoding takes the command the reply answers, because the allowed payload depends on it.
    const auto reply = decodeReply(std::uint16_t(c.command), c.status, c.payload);
    ASSERT_EQ(reply.has_value(), c.valid);
    if (reply) {
        EXPECT_EQ(reply->status, c.status);
        // The re-encoded reply must equal, byte for byte, a frame built directly from the original
        // status and payload with the same value 1 in the header.
        EXPECT_EQ(
            encodeReply(std::uint16_t(c.command), 1, *reply),
            encodeFrame(Frame{FrameKind::Reply, std::uint16_t(c.command), c.status, 1, c.payload}));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyPayloadTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal's texts come from its own store and from reasons it makes up; whatever they hold, the
// reply it sends must still be a valid frame.
TEST(EncodeReply, CutsTextsSoTheFrameStaysValid) {
    // text is what the terminal tries to send and sent is what must arrive after decoding.
    struct Case {
        std::string text;
        std::string sent;
    };
    // Two-byte UTF-8 sequence used to place a character across the 1024-byte limit.
    const std::string twoByte = "\xd0\x9e";  // one character, two bytes
    std::string oddLength = "a";
    // 1 + 512 × 2 = 1025 bytes; the last character occupies bytes 1024 and 1025, so cutting at
    // 1024 would split it.
    for (int i = 0; i < 512; ++i) {
        oddLength += twoByte;  // 1025 bytes: the last character would straddle the limit
    }
    // Expected cuts: a plain overlong text stops at 1024 bytes, the straddling character is
    // dropped whole to leave 1023, and text stops before an invalid byte (0xFF) or a NUL.
    const Case cases[] = {
        {k1025, k1024},
        {oddLength, oddLength.substr(0, 1023)},
        {"ok\xff rest", "ok"},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) {
        // Status 0 with a READ_OPTION reply carries one text, which the encoder must shorten to
        // fit the rules.
        const Bytes bytes = encodeReply(std::uint16_t(Command::ReadOption), 1, Reply{0, c.text});
        // Skips the header so that only the payload is checked, using the same rules a client
        // applies to incoming replies.
        const auto reply = decodeReply(std::uint16_t(Command::ReadOption), 0,
                                       std::span(bytes).subspan(kHeaderSize));
        // The reply the encoder wrote must pass the client's own decoding.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->text, c.sent);
    }
}

}  // namespace
}  // namespace pairvane::protocol
