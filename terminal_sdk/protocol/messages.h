#pragma once

// Command payloads: typed requests and replies, with the bounds of each field checked both when
// encoding and when decoding.

#include "terminal_sdk/protocol/frame.h"

#include <string>
#include <string_view>
#include <variant>

namespace pairvane::protocol {

struct HelloRequest {
    std::uint8_t version = kProtocolVersion;
    std::string clientName;  // UTF-8, at most kMaxClientName bytes
    friend bool operator==(const HelloRequest&, const HelloRequest&) = default;
};
struct ByeRequest {
    friend bool operator==(const ByeRequest&, const ByeRequest&) = default;
};
struct SetEnabledRequest {
    std::uint8_t terminal = 0;
    std::uint8_t enabled = 1;  // 0 or 1 on the wire
    friend bool operator==(const SetEnabledRequest&, const SetEnabledRequest&) = default;
};
struct RestartRequest {
    std::uint8_t terminal = 0;
    friend bool operator==(const RestartRequest&, const RestartRequest&) = default;
};
struct ReadInfoRequest {
    std::uint8_t terminal = 0;
    std::uint8_t item = 0;  // an InfoItem value; unknown items are the terminal's to refuse
    friend bool operator==(const ReadInfoRequest&, const ReadInfoRequest&) = default;
};
struct ReadOptionRequest {
    std::uint8_t terminal = 0;
    std::string name;
    friend bool operator==(const ReadOptionRequest&, const ReadOptionRequest&) = default;
};
struct WriteOptionRequest {
    std::uint8_t terminal = 0;
    std::string name;
    std::string value;
    friend bool operator==(const WriteOptionRequest&, const WriteOptionRequest&) = default;
};

using Request = std::variant<HelloRequest, ByeRequest, SetEnabledRequest, RestartRequest,
                             ReadInfoRequest, ReadOptionRequest, WriteOptionRequest>;

Command commandOf(const Request& request) noexcept;

// Field rules.
bool isValidText(std::string_view utf8, std::size_t maxBytes = kMaxText) noexcept;  // UTF-8, no NUL
bool isValidOptionName(std::string_view name) noexcept;  // 1..64 bytes of '!'..'~'

// Encodes a request as a whole frame. Returns nothing when a field breaks its rule (text too long,
// invalid UTF-8, bad option name, enabled not 0 or 1): such a request is never sent.
std::optional<Bytes> encodeRequest(const Request& request, std::uint32_t sequence);

// Decodes the payload of a request frame. A command not in the table gives UnknownCommand; a
// payload that does not parse, has bytes left over or breaks a field rule gives Malformed.
using RequestDecode = std::variant<Request, Status>;
RequestDecode decodeRequest(std::uint16_t command, std::span<const std::uint8_t> payload);

struct Reply {
    // A constructor rather than an aggregate, so the window may be left out.
    Reply(std::uint16_t status = 0, std::string text = {},
          std::optional<std::uint16_t> window = std::nullopt)
        : status(status), text(std::move(text)), window(window) {}
    std::uint16_t status = 0;  // raw: may be a code this side does not know
    std::string text;          // the OK reply's text, or the reason of a non-OK reply
    // The window of a version-2 terminal, carried only by its OK reply to a version-2 HELLO.
    std::optional<std::uint16_t> window;
    friend bool operator==(const Reply&, const Reply&) = default;
};

// True for commands whose OK reply carries one text (READ_INFO, READ_OPTION).
bool okReplyHasText(std::uint16_t command) noexcept;

// Encodes a reply frame: an OK reply to a text command carries `text`, an OK reply to HELLO carries
// `window` when it is set, an OK reply to any other command is empty, a non-OK reply carries `text`
// as its reason. Texts longer than kMaxText are cut at a character boundary, and a text that is not
// valid UTF-8 is cut before its first bad byte, so the frame is always valid.
Bytes encodeReply(std::uint16_t command, std::uint32_t sequence, const Reply& reply);

// Decodes the payload of a reply to `command`. Nothing when it breaks the protocol: an OK reply
// with the wrong fields (an OK reply to HELLO may hold a u16 window or nothing; whether that fits
// the version asked for is the client's to judge), a non-OK reply without exactly one reason text,
// invalid text.
std::optional<Reply> decodeReply(std::uint16_t command, std::uint16_t status,
                                 std::span<const std::uint8_t> payload);

}  // namespace pairvane::protocol
