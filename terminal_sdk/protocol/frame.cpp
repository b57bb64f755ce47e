/*
 * Encodes frames as a 14-byte big-endian header plus payload, and rebuilds them from a byte stream
 * with FrameReader. The header holds two magic bytes, the version and the kind, then command
 * (bytes 4-5), status (6-7), sequence (8-11) and payload length (12-13). FrameReader::feed fills
 * its buffer up to needed_, which starts at the header size and becomes header plus announced
 * length once the header is whole; checkHeaderPrefix checks each partial header as it grows. take
 * unpacks the buffered frame and resets needed_ and complete_, so feed and take alternate once per
 * frame.
 */
#include "terminal_sdk/protocol/frame.h"

#include <algorithm>

namespace pairvane::protocol {

namespace {

// Writes the high byte first: 0x1234 becomes 0x12 then 0x34.
void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putU32(Bytes& out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value >> 16));
    putU16(out, static_cast<std::uint16_t>(value));
}

// Reads a big-endian u16; the caller must make sure at + 1 lies inside bytes.
std::uint16_t u16At(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Checks whatever part of the header has arrived, so a peer sending garbage is caught at its first
// wrong byte rather than after a whole header's worth of it.
FrameFault checkHeaderPrefix(const Bytes& header, FrameKind expected) {
    const std::size_t have = header.size();
    if ((have > 0 && header[0] != kMagic0) || (have > 1 && header[1] != kMagic1)) {
        return FrameFault::BadMagic;
    }
    if (have > 2 && header[2] != kProtocolVersion) {
        return FrameFault::BadVersion;
    }
    if (have > 3 && header[3] != static_cast<std::uint8_t>(expected)) {
        return FrameFault::WrongKind;
    }
    // Bytes 6 and 7 are the status field, which a request must leave at zero.
    if (expected == FrameKind::Request &&
        ((have > 6 && header[6] != 0) || (have > 7 && header[7] != 0))) {
        return FrameFault::StatusInRequest;
    }
    // Bytes 12-13 are the payload length, checked only once the whole header is in; a length of
    // 0x1001 (4097) gives TooLong.
    if (have >= kHeaderSize && u16At(header, 12) > kMaxPayload) {
        return FrameFault::TooLong;
    }
    return FrameFault::None;
}

}  // namespace

Bytes encodeFrame(const Frame& frame) {
    Bytes out;
    out.reserve(kHeaderSize + frame.payload.size());
    out.push_back(kMagic0);
    out.push_back(kMagic1);
    out.push_back(kProtocolVersion);
    out.push_back(static_cast<std::uint8_t>(frame.kind));
    putU16(out, frame.command);
    putU16(out, frame.status);
    putU32(out, frame.sequence);
    // The length field is 16 bits wide; the precondition payload.size() <= kMaxPayload keeps the
    // size from being cut.
    putU16(out, static_cast<std::uint16_t>(frame.payload.size()));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

std::string_view frameFaultText(FrameFault fault) noexcept {
    switch (fault) {
        case FrameFault::None:
            return "no fault";
        case FrameFault::BadMagic:
            return "the frame does not start with the protocol's magic bytes";
        case FrameFault::BadVersion:
            return "the frame carries a protocol version other than 1";
        case FrameFault::WrongKind:
            return "the frame is of the wrong kind";
        case FrameFault::StatusInRequest:
            return "a request carries a non-zero status";
        case FrameFault::TooLong:
            return "the frame announces a payload over 4096 bytes";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown fault";
}

std::size_t FrameReader::feed(std::span<const std::uint8_t> bytes) {
    std::size_t used = 0;
    // Stopping at a complete frame or a fault leaves the unread bytes with the caller; once a
    // fault is set, feed consumes nothing more.
    while (used < bytes.size() && !complete_ && fault_ == FrameFault::None) {
        // Takes only what the current stage still needs, so one call never pulls bytes of the next
        // frame into the buffer.
        const std::size_t take = std::min(needed_ - buffer_.size(), bytes.size() - used);
        buffer_.insert(buffer_.end(), bytes.begin() + used, bytes.begin() + used + take);
        used += take;
        // True while the header is still being gathered, so each new chunk of it is checked at
        // once.
        if (needed_ == kHeaderSize) {
            fault_ = checkHeaderPrefix(buffer_, expected_);
            if (fault_ == FrameFault::None && buffer_.size() == kHeaderSize) {
                // A length field of 5 makes needed_ 19, so five more bytes are then taken.
                needed_ = kHeaderSize + u16At(buffer_, 12);
            }
        }
        // A zero-length payload completes here as soon as the 14th header byte arrives.
        complete_ = fault_ == FrameFault::None && buffer_.size() == needed_ &&
                    buffer_.size() >= kHeaderSize;
    }
    return used;
}

std::optional<Frame> FrameReader::take() {
    if (!complete_) {
        return std::nullopt;
    }
    Frame frame;
    // This byte was matched against expected_ by checkHeaderPrefix, so the kind is always the
    // expected one.
    frame.kind = static_cast<FrameKind>(buffer_[3]);
    frame.command = u16At(buffer_, 4);
    frame.status = u16At(buffer_, 6);
    // Bytes 8-11 hold the sequence, high half first.
    frame.sequence = (std::uint32_t{u16At(buffer_, 8)} << 16) | u16At(buffer_, 10);
    frame.payload.assign(buffer_.begin() + kHeaderSize, buffer_.end());
    // Resetting needed_ and complete_ lets the next feed start a new header.
    buffer_.clear();
    needed_ = kHeaderSize;
    complete_ = false;
    return frame;
}

}  // namespace pairvane::protocol
