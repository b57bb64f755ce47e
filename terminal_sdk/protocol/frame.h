#pragma once

// Frames: the 14-byte header and its payload, and a stream reassembler that turns bytes arriving
// from a socket into whole frames or a framing fault. Never reads past its input, never buffers
// more than one frame.

#include "terminal_sdk/protocol/protocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pairvane::protocol {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    FrameKind kind = FrameKind::Request;
    std::uint16_t command = 0;
    std::uint16_t status = 0;
    std::uint32_t sequence = 0;
    Bytes payload;  // at most kMaxPayload bytes

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Encodes header and payload. Precondition: payload.size() <= kMaxPayload.
Bytes encodeFrame(const Frame& frame);

enum class FrameFault {
    None,
    BadMagic,
    BadVersion,
    WrongKind,        // a reply where a request was expected, or the other way round
    StatusInRequest,  // a request whose status field is not zero
    TooLong,          // length over kMaxPayload
};

std::string_view frameFaultText(FrameFault fault) noexcept;

// Reassembles frames of the expected kind from a byte stream.
class FrameReader {
public:
    explicit FrameReader(FrameKind expected) : expected_(expected) {}

    // Takes bytes from the stream. Returns the number of bytes consumed: it stops consuming once a
    // frame is complete or a fault is found, so the caller keeps the rest for the next call.
    std::size_t feed(std::span<const std::uint8_t> bytes);

    // A complete frame, once one is there; taking it resets the reader for the next frame.
    std::optional<Frame> take();

    // Set once the header broke the framing rules; the connection must then be dropped.
    FrameFault fault() const noexcept { return fault_; }
    // True while part of a frame has arrived but not all of it.
    bool partial() const noexcept { return !buffer_.empty() && !complete_; }

private:
    FrameKind expected_;
    Bytes buffer_;
    std::size_t needed_ = kHeaderSize;
    bool complete_ = false;
    FrameFault fault_ = FrameFault::None;
};

}  // namespace pairvane::protocol
