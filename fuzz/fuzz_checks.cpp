/*
 * Runs the protocol codec on arbitrary byte streams and checks that what it accepts goes back to
 * the same bytes. readFrames feeds the stream to a FrameReader in pieces and re-encodes each frame
 * it yields. It then hands the frame to a per-frame check. checkRequestStream decodes each frame
 * as a request; checkReplyStream decodes each frame as a reply to every command in kCommands. A
 * reader fault ends a run as a pass, so only accepted frames are checked.
 */
#include "fuzz/fuzz_checks.h"

#include "terminal_sdk/protocol/messages.h"
#include "terminal_sdk/protocol/text_codec.h"

#include <algorithm>
#include <variant>

namespace pairvane::fuzz {

namespace {

using protocol::Bytes;
using protocol::Frame;
using protocol::FrameKind;
using protocol::FrameReader;

// Each reply frame is decoded once per command in this list, so a payload several commands accept
// is checked under each of them.
constexpr std::uint16_t kCommands[] = {0x0001, 0x0002, 0x0010, 0x0011, 0x0020, 0x0030, 0x0031};

// Splits the stream into frames the way a socket would deliver it: in pieces whose sizes come from
// the input itself, so the fuzzer also explores partial headers and payloads.
template <typename OnFrame>
std::string readFrames(std::span<const std::uint8_t> bytes, FrameKind kind, OnFrame onFrame) {
    if (bytes.empty()) {
        return {};
    }
    // The first byte sets the piece size from 1 to 32 and is not part of the stream: a first byte
    // of 69 gives 69 % 32 + 1 = 6-byte pieces.
    const std::size_t piece = bytes[0] % 32 + 1;
    bytes = bytes.subspan(1);
    FrameReader reader(kind);
    std::size_t frameStart = 0;
    std::size_t pos = 0;
    // pos counts only the bytes the reader used, so bytes left over at the end of a chunk are
    // offered again at the start of the next chunk.
    while (pos < bytes.size()) {
        const auto chunk = bytes.subspan(pos, std::min(piece, bytes.size() - pos));
        const std::size_t used = reader.feed(chunk);
        if (used > chunk.size()) {
            return "the reader claims more bytes than it was given";
        }
        pos += used;
        // A fault is a pass: a rejected stream is allowed, and only frames the reader yields are
        // checked.
        if (reader.fault() != protocol::FrameFault::None) {
            return {};
        }
        if (auto frame = reader.take()) {
            if (frame->payload.size() > protocol::kMaxPayload) {
                return "a frame with a payload over the limit";
            }
            // frameStart marks where the current frame's bytes began, so its encoding must match
            // the bytes from frameStart to pos in content and in length.
            const Bytes again = protocol::encodeFrame(*frame);
            if (!std::equal(again.begin(), again.end(), bytes.begin() + frameStart,
                            bytes.begin() + pos) ||
                again.size() != pos - frameStart) {
                return "a frame does not encode back to the bytes it came from";
            }
            frameStart = pos;
            if (auto problem = onFrame(*frame); !problem.empty()) {
                return problem;
            }
        } else if (used < chunk.size()) {
            return "the reader stopped taking bytes without a frame or a fault";
        }
    }
    return {};
}

std::string checkText(std::span<const std::uint8_t> payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    const auto utf16 = protocol::utf8ToUtf16(text);
    // Every request payload is checked as text, whatever its command: the validity check and the
    // conversion must agree on whether it is UTF-8.
    if (utf16.has_value() != protocol::isValidText(text, text.size())) {
        return "the UTF-8 check and the UTF-16 conversion disagree";
    }
    if (utf16 && protocol::utf16ToUtf8(*utf16) != text) {
        return "a text does not survive UTF-8 to UTF-16 and back";
    }
    return {};
}

}  // namespace

std::string checkRequestStream(std::span<const std::uint8_t> bytes) {
    return readFrames(bytes, FrameKind::Request, [](const Frame& frame) -> std::string {
        if (auto problem = checkText(frame.payload); !problem.empty()) {
            return problem;
        }
        const auto decoded = protocol::decodeRequest(frame.command, frame.payload);
        if (const auto* status = std::get_if<protocol::Status>(&decoded)) {
            // A refused request must report Malformed for a command isKnownCommand accepts and
            // UnknownCommand for any other.
            const auto expected = protocol::isKnownCommand(frame.command)
                                      ? protocol::Status::Malformed
                                      : protocol::Status::UnknownCommand;
            return *status == expected ? std::string() : "a request refused with the wrong status";
        }
        const auto& request = std::get<protocol::Request>(decoded);
        if (static_cast<std::uint16_t>(protocol::commandOf(request)) != frame.command) {
            return "a request decoded as another command";
        }
        // Re-encoding uses the frame's own sequence number, so the result must match the whole
        // encoded frame, header included.
        const auto again = protocol::encodeRequest(request, frame.sequence);
        if (!again || *again != protocol::encodeFrame(frame)) {
            return "a decoded request does not encode back to its frame";
        }
        return {};
    });
}

std::string checkReplyStream(std::span<const std::uint8_t> bytes) {
    return readFrames(bytes, FrameKind::Reply, [](const Frame& frame) -> std::string {
        for (const std::uint16_t command : kCommands) {
            const auto reply = protocol::decodeReply(command, frame.status, frame.payload);
            // Commands whose decoder rejects this payload are skipped; only accepted decodings are
            // checked.
            if (!reply) {
                continue;
            }
            if (reply->status != frame.status) {
                return "a decoded reply lost its status";
            }
            const Bytes again = protocol::encodeReply(command, frame.sequence, *reply);
            // Only the bytes after the header are compared with the frame's payload, so the header
            // written for each tried command is not checked.
            if (!std::equal(again.begin() + protocol::kHeaderSize, again.end(),
                            frame.payload.begin(), frame.payload.end()) ||
                again.size() != protocol::kHeaderSize + frame.payload.size()) {
                return "a decoded reply does not encode back to its payload";
            }
        }
        return {};
    });
}

}  // namespace pairvane::fuzz
