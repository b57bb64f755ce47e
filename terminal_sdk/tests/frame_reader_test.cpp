// Reassembling frames from a byte stream: faults that must end a connection, and frames that
// arrive in pieces or back to back.

#include "terminal_sdk/protocol/messages.h"
#include "terminal_sdk/tests/hex.h"

#include <gtest/gtest.h>

namespace pairvane::protocol {
namespace {

using testing::fromHex;

// A valid request and reply: the request shows a faulted reader takes nothing more, and the reply
// is the first of two frames sent back to back.
const char* const kHelloRequest =
    "54 4c 01 00 00 01 00 00 00 00 00 01 00 0b 01 00 08 70 61 69 72 76 61 6e 65";
const char* const kHelloReply = "54 4c 01 01 00 01 00 00 00 00 00 01 00 00";

struct FaultCase {
    const char* name;
    FrameKind expected;
    const char* hex;
    FrameFault fault;
};

// Lets the test runner show a failing case by its name rather than its fields.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Each hex string ends at the byte the reader must reject; `expected` is the kind the reader is
// built for, which decides whether a kind byte counts as WrongKind.
const FaultCase kFaultCases[] = {
    {"FirstMagicByte", FrameKind::Request, "00", FrameFault::BadMagic},
    {"SecondMagicByte", FrameKind::Request, "54 4d", FrameFault::BadMagic},
    {"HttpInsteadOfFrame", FrameKind::Reply, "48 54 54 50 2f 31 2e 31", FrameFault::BadMagic},
    {"VersionTwo", FrameKind::Request, "54 4c 02 00", FrameFault::BadVersion},
    {"VersionZero", FrameKind::Reply, "54 4c 00 01", FrameFault::BadVersion},
    {"ReplyWhereRequestExpected", FrameKind::Request, "54 4c 01 01", FrameFault::WrongKind},
    {"RequestWhereReplyExpected", FrameKind::Reply, "54 4c 01 00", FrameFault::WrongKind},
    {"KindTwo", FrameKind::Request, "54 4c 01 02", FrameFault::WrongKind},
    {"StatusHighByteInRequest", FrameKind::Request, "54 4c 01 00 00 01 01",
     FrameFault::StatusInRequest},
    {"StatusLowByteInRequest", FrameKind::Request, "54 4c 01 00 00 01 00 06",
     FrameFault::StatusInRequest},
    {"Length4097", FrameKind::Request, "54 4c 01 00 00 01 00 00 00 00 00 01 10 01",
     FrameFault::TooLong},
    {"LengthFFFFInReply", FrameKind::Reply, "54 4c 01 01 00 30 00 00 00 00 00 07 ff ff",
     FrameFault::TooLong},
};

class FrameFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The fault shows as soon as the offending byte is in, so a peer talking nonsense is dropped
// without waiting for a whole header.
TEST_P(FrameFaultTest, IsFoundAtTheOffendingByte) {
    const auto& c = GetParam();
    const Bytes bytes = fromHex(c.hex);
    FrameReader reader(c.expected);
    reader.feed(bytes);
    EXPECT_EQ(reader.fault(), c.fault);
    EXPECT_FALSE(reader.take().has_value());
    // feed returns how many bytes it consumed, so 0 shows a faulted reader refuses a valid frame
    // too.
    EXPECT_EQ(reader.feed(fromHex(kHelloRequest)), 0u) << "a faulted stream takes nothing more";
}

// The name lambda makes each case's test name its FaultCase name.
INSTANTIATE_TEST_SUITE_P(Header, FrameFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReader, TakesAFrameFedOneByteAtATime) {
    const Bytes bytes = fromHex(kHelloRequest);
    FrameReader reader(FrameKind::Request);
    // Each step first checks no frame is out yet, then feeds one byte; partial() stays true while
    // a frame has begun but is incomplete and turns false with the last byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_FALSE(reader.take().has_value()) << "frame handed out after " << i << " bytes";
        ASSERT_EQ(reader.feed(std::span(bytes).subspan(i, 1)), 1u);
        EXPECT_EQ(reader.partial(), i + 1 < bytes.size());
    }
    const auto frame = reader.take();
    ASSERT_TRUE(frame.has_value());
    // Re-encoding the taken frame must give back the fed bytes, so reassembly lost or changed
    // nothing.
    EXPECT_EQ(encodeFrame(*frame), bytes);
    EXPECT_FALSE(reader.partial());
}

// Two frames arriving in one read: the reader holds on to the first only, and the caller feeds the
// rest once the first is taken.
TEST(FrameReader, StopsAtTheEndOfTheFirstOfTwoFrames) {
    const Bytes first = fromHex(kHelloReply);
    Bytes stream = first;
    const Bytes second = encodeReply(0x0030, 2, Reply{0, "1"});
    stream.insert(stream.end(), second.begin(), second.end());

    FrameReader reader(FrameKind::Reply);
    const std::size_t used = reader.feed(stream);
    // feed stops at the end of the first frame and reports its size as consumed.
    ASSERT_EQ(used, first.size());
    // While a whole frame waits to be taken, feed consumes nothing.
    EXPECT_EQ(reader.feed(std::span(stream).subspan(used)), 0u) << "nothing taken until handed out";
    ASSERT_TRUE(reader.take().has_value());
    // Once the first frame is taken, the remaining bytes are accepted as the second frame.
    EXPECT_EQ(reader.feed(std::span(stream).subspan(used)), second.size());
    const auto frame = reader.take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->sequence, 2u);
    EXPECT_EQ(encodeFrame(*frame), second);
}

TEST(FrameReader, AcceptsTheLargestPayload) {
    // A payload of exactly kMaxPayload bytes must pass without a TooLong fault.
    Frame big{FrameKind::Request, 0x7777, 0, 5, Bytes(kMaxPayload, 0xAB)};
    const Bytes bytes = encodeFrame(big);
    FrameReader reader(FrameKind::Request);
    EXPECT_EQ(reader.feed(bytes), bytes.size());
    EXPECT_EQ(reader.fault(), FrameFault::None);
    EXPECT_EQ(reader.take(), big);
}

TEST(FrameReader, HeaderAloneIsPartialUntilThePayloadArrives) {
    const Bytes bytes = fromHex(kHelloRequest);
    FrameReader reader(FrameKind::Request);
    // The header alone leaves the reader partial with no frame until the payload bytes arrive.
    reader.feed(std::span(bytes).first(kHeaderSize));
    EXPECT_TRUE(reader.partial());
    EXPECT_FALSE(reader.take().has_value());
    reader.feed(std::span(bytes).subspan(kHeaderSize));
    EXPECT_TRUE(reader.take().has_value());
}

}  // namespace
}  // namespace pairvane::protocol
