/*
 * Encodes typed requests and replies into frame payloads and decodes them back, with each field's
 * rule applied in both directions. A payload field is a u8, a big-endian u16, or a text preceded
 * by a big-endian u16 byte count. FieldWriter appends fields, and FieldReader consumes them in
 * order behind a sticky failure flag, so decoders read every field without checking and only test
 * done or finish at the end. A request's command code comes from its variant index through
 * commandOf, and a reply's layout depends on its command and on whether its status is OK.
 */
#include "terminal_sdk/protocol/messages.h"

#include "terminal_sdk/protocol/text_codec.h"

#include <algorithm>

namespace pairvane::protocol {

namespace {

// Reads payload fields in order; any read past the end, or a field that breaks its rule, marks the
// whole payload as bad and makes every later read fail too.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // pos_ never passes bytes_.size(), so the subtraction cannot wrap; setting ok_ to false makes
    // every later read fail.
    bool u8(std::uint8_t& out) {
        if (!ok_ || bytes_.size() - pos_ < 1) {
            return ok_ = false;
        }
        out = bytes_[pos_++];
        return true;
    }

    bool text(std::string& out, std::size_t maxBytes) {
        if (!ok_ || bytes_.size() - pos_ < 2) {
            return ok_ = false;
        }
        // The two-byte count comes first: 00 03 'a' 'b' 'c' reads as the text abc.
        const std::size_t count = (std::size_t{bytes_[pos_]} << 8) | bytes_[pos_ + 1];
        // The limit is checked before the copy, so an oversized count never allocates; a count
        // larger than the bytes left also fails.
        if (count > maxBytes || bytes_.size() - pos_ - 2 < count) {
            return ok_ = false;
        }
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_ + 2), count);
        pos_ += 2 + count;
        // pos_ has already moved past the text, but with ok_ false nothing after it is read.
        if (!isValidText(out, maxBytes)) {
            return ok_ = false;
        }
        return true;
    }

    bool u16(std::uint16_t& out) {
        if (!ok_ || bytes_.size() - pos_ < 2) {
            return ok_ = false;
        }
        out = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return true;
    }

    bool optionName(std::string& out) { return text(out, kMaxOptionName) && checkName(out); }

    // True when every field parsed and nothing is left over.
    bool done() const { return ok_ && pos_ == bytes_.size(); }

private:
    // A bad name also clears ok_, so the failure carries forward like a short read.
    bool checkName(const std::string& name) { return ok_ = isValidOptionName(name); }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class FieldWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }
    // Writes the byte count high byte first; callers keep texts within their limits, which fit in
    // 16 bits.
    void text(std::string_view value) {
        bytes_.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

std::optional<Bytes> encodePayload(const Request& request) {
    FieldWriter out;
    bool valid = true;
    // Each branch sets valid from the field rules but writes the fields anyway; the bytes are
    // discarded below when any rule failed.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, HelloRequest>) {
                valid = isValidText(r.clientName, kMaxClientName);
                out.u8(r.version);
                out.text(r.clientName);
            } else if constexpr (std::is_same_v<T, ByeRequest>) {
            } else if constexpr (std::is_same_v<T, SetEnabledRequest>) {
                valid = r.enabled <= 1;
                out.u8(r.terminal);
                out.u8(r.enabled);
            } else if constexpr (std::is_same_v<T, RestartRequest>) {
                out.u8(r.terminal);
            } else if constexpr (std::is_same_v<T, ReadInfoRequest>) {
                out.u8(r.terminal);
                // item is not range-checked here, which leaves an unknown item for the terminal to
                // refuse.
                out.u8(r.item);
            } else if constexpr (std::is_same_v<T, ReadOptionRequest>) {
                valid = isValidOptionName(r.name);
                out.u8(r.terminal);
                out.text(r.name);
            } else if constexpr (std::is_same_v<T, WriteOptionRequest>) {
                valid = isValidOptionName(r.name) && isValidText(r.value);
                out.u8(r.terminal);
                out.text(r.name);
                out.text(r.value);
            }
        },
        request);
    if (!valid) {
        return std::nullopt;
    }
    return out.take();
}

template <typename T>
RequestDecode finish(const FieldReader& in, T request) {
    if (!in.done()) {
        return Status::Malformed;
    }
    return Request{std::move(request)};
}

}  // namespace

Command commandOf(const Request& request) noexcept {
    // Entries must follow the order of the Request alternatives; the assertion below checks only
    // that the counts match.
    static constexpr Command kCommands[] = {
        Command::Hello,    Command::Bye,        Command::SetEnabled,  Command::Restart,
        Command::ReadInfo, Command::ReadOption, Command::WriteOption,
    };
    static_assert(std::size(kCommands) == std::variant_size_v<Request>);
    return kCommands[request.index()];
}

bool isValidText(std::string_view utf8, std::size_t maxBytes) noexcept {
    // The size test comes first; the prefix length equals the size only when every character
    // decodes and none is U+0000.
    return utf8.size() <= maxBytes && utf8PrefixLength(utf8, maxBytes) == utf8.size();
}

bool isValidOptionName(std::string_view name) noexcept {
    // '!'..'~' is printable ASCII without the space.
    return !name.empty() && name.size() <= kMaxOptionName &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '!' && c <= '~'; });
}

std::optional<Bytes> encodeRequest(const Request& request, std::uint32_t sequence) {
    auto payload = encodePayload(request);
    if (!payload) {
        return std::nullopt;
    }
    // A request always carries status 0, which a request reader requires.
    return encodeFrame(Frame{FrameKind::Request, static_cast<std::uint16_t>(commandOf(request)), 0,
                             sequence, std::move(*payload)});
}

RequestDecode decodeRequest(std::uint16_t command, std::span<const std::uint8_t> payload) {
    // Tested before any reading, so an unknown code gives UnknownCommand even with an empty
    // payload.
    if (!isKnownCommand(command)) {
        return Status::UnknownCommand;
    }
    FieldReader in(payload);
    switch (static_cast<Command>(command)) {
        case Command::Hello: {
            HelloRequest r;
            // Reads follow each other unchecked; any failure surfaces in finish as Malformed.
            in.u8(r.version);
            in.text(r.clientName, kMaxClientName);
            return finish(in, std::move(r));
        }
        case Command::Bye:
            return finish(in, ByeRequest{});
        case Command::SetEnabled: {
            SetEnabledRequest r;
            in.u8(r.terminal);
            // The range test runs only when the byte was actually read; a missing byte is left for
            // finish to report.
            if (in.u8(r.enabled) && r.enabled > 1) {
                return Status::Malformed;
            }
            return finish(in, r);
        }
        case Command::Restart: {
            RestartRequest r;
            in.u8(r.terminal);
            return finish(in, r);
        }
        case Command::ReadInfo: {
            ReadInfoRequest r;
            in.u8(r.terminal);
            in.u8(r.item);
            return finish(in, r);
        }
        case Command::ReadOption: {
            ReadOptionRequest r;
            in.u8(r.terminal);
            in.optionName(r.name);
            return finish(in, std::move(r));
        }
        case Command::WriteOption: {
            WriteOptionRequest r;
            in.u8(r.terminal);
            in.optionName(r.name);
            in.text(r.value, kMaxText);
            return finish(in, std::move(r));
        }
    }
    // Reached only if the switch has no case for a code that isKnownCommand accepted.
    return Status::UnknownCommand;
}

bool okReplyHasText(std::uint16_t command) noexcept {
    return command == static_cast<std::uint16_t>(Command::ReadInfo) ||
           command == static_cast<std::uint16_t>(Command::ReadOption);
}

Bytes encodeReply(std::uint16_t command, std::uint32_t sequence, const Reply& reply) {
    FieldWriter out;
    const bool ok = reply.status == static_cast<std::uint16_t>(Status::Ok);
    // A non-OK reply always carries its reason text, whatever the command.
    if (!ok || okReplyHasText(command)) {
        // Cut at the first bad byte, at a NUL, or before a character that would pass kMaxText:
        // 1030 ASCII bytes become the first 1024.
        out.text(std::string_view(reply.text).substr(0, utf8PrefixLength(reply.text, kMaxText)));
    } else if (command == static_cast<std::uint16_t>(Command::Hello) && reply.window) {
        // An OK HELLO reply without a window, like an OK reply to any command not listed above,
        // has an empty payload.
        out.u16(*reply.window);
    }
    return encodeFrame(Frame{FrameKind::Reply, command, reply.status, sequence, out.take()});
}

std::optional<Reply> decodeReply(std::uint16_t command, std::uint16_t status,
                                 std::span<const std::uint8_t> payload) {
    Reply reply;
    reply.status = status;
    FieldReader in(payload);
    const bool ok = status == static_cast<std::uint16_t>(Status::Ok);
    if (!ok || okReplyHasText(command)) {
        in.text(reply.text, kMaxText);
    } else if (command == static_cast<std::uint16_t>(Command::Hello) && !payload.empty()) {
        std::uint16_t window = 0;
        in.u16(window);
        reply.window = window;
    }
    if (!in.done()) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace pairvane::protocol
