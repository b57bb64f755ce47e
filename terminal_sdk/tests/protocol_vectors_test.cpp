// The test vectors of the protocol page, each checked both ways: encoding gives exactly the bytes,
// and reading the bytes back gives exactly the message.

#include "terminal_sdk/protocol/messages.h"
#include "terminal_sdk/protocol/text_codec.h"
#include "terminal_sdk/tests/hex.h"

#include <gtest/gtest.h>

#include <variant>

namespace pairvane::protocol {
namespace {

using testing::fromHex;
using testing::toHex;

// One row of the request table: the request, the sequence number it is framed with, and the page's
// bytes in hex; `name` becomes the test's name and is what a failure prints.
struct RequestVector {
    const char* name;
    Request request;
    std::uint32_t sequence;
    const char* hex;
};

// GoogleTest prints a parameter through this overload, so a failing row is reported by its name
// instead of as a dump of its fields.
void PrintTo(const RequestVector& c, std::ostream* os) {
    *os << c.name;
}

// The two Hello rows differ only in the version they carry, so each version must produce its own
// bytes and read back to its own request.
const RequestVector kRequestVectors[] = {
    {"HelloPairvane", HelloRequest{1, "pairvane"}, 1,
     "54 4c 01 00 00 01 00 00 00 00 00 01 00 0b 01 00 08 70 61 69 72 76 61 6e 65"},
    {"ReadInfoVendor", ReadInfoRequest{0, 3}, 4, "54 4c 01 00 00 20 00 00 00 00 00 04 00 02 00 03"},
    {"WriteOptionWiegand", WriteOptionRequest{1, "~ACWiegand", "2"}, 9,
     "54 4c 01 00 00 31 00 00 00 00 00 09 00 10 01 00 0a 7e 41 43 57 69 65 67 61 6e 64 00 01 32"},
    {"HelloVersion2", HelloRequest{2, "pairvane"}, 1,
     "54 4c 01 00 00 01 00 00 00 00 00 01 00 0b 02 00 08 70 61 69 72 76 61 6e 65"},
};

class RequestVectorTest : public ::testing::TestWithParam<RequestVector> {};

// Both sides go through toHex, so the page's spaced hex and the encoder's bytes are compared in
// one form and a mismatch prints readable bytes; encodeRequest returns an optional, and the assert
// stops the row if it refused to encode.
TEST_P(RequestVectorTest, EncodesToThePageBytes) {
    const auto& v = GetParam();
    const auto bytes = encodeRequest(v.request, v.sequence);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(toHex(*bytes), toHex(fromHex(v.hex)));
}

TEST_P(RequestVectorTest, DecodesFromThePageBytes) {
    const auto& v = GetParam();
    const Bytes bytes = fromHex(v.hex);
    FrameReader reader(FrameKind::Request);
    // feed returns how many bytes it consumed, so equality with the size means the reader took the
    // whole frame and nothing is left over.
    ASSERT_EQ(reader.feed(bytes), bytes.size());
    ASSERT_EQ(reader.fault(), FrameFault::None);
    const auto frame = reader.take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->kind, FrameKind::Request);
    EXPECT_EQ(frame->command, static_cast<std::uint16_t>(commandOf(v.request)));
    // A request frame carries status 0; only replies put a status in the header.
    EXPECT_EQ(frame->status, 0);
    EXPECT_EQ(frame->sequence, v.sequence);
    // decodeRequest returns a variant, and holding Request is its only success; the decoded
    // request must then equal the row's request field for field.
    const auto decoded = decodeRequest(frame->command, frame->payload);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded));
    EXPECT_EQ(std::get<Request>(decoded), v.request);
}

// Row names become test names through this lambda, so each name must be unique and valid as a
// GoogleTest identifier.
INSTANTIATE_TEST_SUITE_P(ProtocolPage, RequestVectorTest, ::testing::ValuesIn(kRequestVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply is encoded against the command it answers and the sequence of the request, which is why
// both sit beside the Reply.
struct ReplyVector {
    const char* name;
    Command command;
    std::uint32_t sequence;
    Reply reply;
    const char* hex;
};

void PrintTo(const ReplyVector& c, std::ostream* os) {
    *os << c.name;
}

// The rows cover a plain success, a refusal with its text, a non-ASCII text, a Hello reply with a
// third value (the Window32 row) and a refused version.
const ReplyVector kReplyVectors[] = {
    {"HelloOk", Command::Hello, 1, Reply{0, ""}, "54 4c 01 01 00 01 00 00 00 00 00 01 00 00"},
    {"ReadInfoVendorOk", Command::ReadInfo, 4, Reply{0, "Emulated Terminals"},
     "54 4c 01 01 00 20 00 00 00 00 00 04 00 14 00 12 45 6d 75 6c 61 74 65 64 20 54 65 72 6d 69 6e "
     "61 6c 73"},
    {"WriteOptionRejected", Command::WriteOption, 9,
     Reply{static_cast<std::uint16_t>(Status::Rejected), "value must be 0 or 1"},
     "54 4c 01 01 00 31 00 06 00 00 00 09 00 16 00 14 76 61 6c 75 65 20 6d 75 73 74 20 62 65 20 30 "
     "20 6f 72 20 31"},
    {"ReadOptionNonAscii", Command::ReadOption, 7, Reply{0, "T\xc3\xbcr \xd0\x9e\xd1\x81\xd1\x82"},
     "54 4c 01 01 00 30 00 00 00 00 00 07 00 0d 00 0b 54 c3 bc 72 20 d0 9e d1 81 d1 82"},
    {"HelloVersion2OkWindow32", Command::Hello, 1, Reply{0, "", 32},
     "54 4c 01 01 00 01 00 00 00 00 00 01 00 02 00 20"},
    {"HelloUnsupportedVersion", Command::Hello, 1,
     Reply{static_cast<std::uint16_t>(Status::UnsupportedVersion), "version 1 only"},
     "54 4c 01 01 00 01 00 08 00 00 00 01 00 10 00 0e 76 65 72 73 69 6f 6e 20 31 20 6f 6e 6c 79"},
};

class ReplyVectorTest : public ::testing::TestWithParam<ReplyVector> {};

TEST_P(ReplyVectorTest, EncodesToThePageBytes) {
    const auto& v = GetParam();
    // Unlike encodeRequest, encodeReply returns the bytes directly, so there is no optional to
    // check.
    const auto bytes = encodeReply(static_cast<std::uint16_t>(v.command), v.sequence, v.reply);
    EXPECT_EQ(toHex(bytes), toHex(fromHex(v.hex)));
}

TEST_P(ReplyVectorTest, DecodesFromThePageBytes) {
    const auto& v = GetParam();
    const Bytes bytes = fromHex(v.hex);
    FrameReader reader(FrameKind::Reply);
    ASSERT_EQ(reader.feed(bytes), bytes.size());
    ASSERT_EQ(reader.fault(), FrameFault::None);
    const auto frame = reader.take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->kind, FrameKind::Reply);
    EXPECT_EQ(frame->command, static_cast<std::uint16_t>(v.command));
    EXPECT_EQ(frame->sequence, v.sequence);
    // The status is read from the frame header and handed in beside the payload, so the Reply's
    // status is checked through the header as well as its text.
    const auto reply = decodeReply(frame->command, frame->status, frame->payload);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, v.reply);
}

INSTANTIATE_TEST_SUITE_P(ProtocolPage, ReplyVectorTest, ::testing::ValuesIn(kReplyVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// The UTF-16 side of the non-ASCII vector: what the SDK interface hands over becomes the page's
// bytes, and back.
TEST(TextVector, NonAsciiValueCrossesBetweenUtf16AndTheWire) {
    // Comparing the optional result with a plain string passes only when the conversion succeeded
    // and gave exactly that value.
    const std::u16string utf16 = u"T\u00fcr \u041e\u0441\u0442";
    const std::string wire = "T\xc3\xbcr \xd0\x9e\xd1\x81\xd1\x82";
    EXPECT_EQ(utf16ToUtf8(utf16), wire);
    EXPECT_EQ(utf8ToUtf16(wire), utf16);
}

}  // namespace
}  // namespace pairvane::protocol
