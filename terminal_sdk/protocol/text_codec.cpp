/*
 * Checks and converts between UTF-8 and UTF-16, with UTF-8 decoding done by decodeOne, which reads
 * one character and refuses overlong forms, surrogates, values past U+10FFFF and cut-off
 * sequences. utf8PrefixLength walks characters until one fails, is U+0000 or would pass the byte
 * limit. utf8ToUtf16 walks the same way but fails outright. utf16ToUtf8 encodes each unit directly
 * after pairing surrogates.
 */
#include "terminal_sdk/protocol/text_codec.h"

#include <cstdint>

namespace pairvane::protocol {

namespace {

// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t kNoChar = 0xFFFFFFFF;

// Decodes one character starting at `pos`; advances `pos` past it. Returns kNoChar for anything
// that is not the shortest encoding of a scalar value, and for a sequence cut short by the end.
char32_t decodeOne(std::string_view text, std::size_t& pos) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byteAt(pos);
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // An ASCII byte, 0 included, is returned as is; the callers refuse U+0000 themselves.
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A lone continuation byte (10xxxxxx) or a lead byte of 0xF8 and above ends up here.
        return kNoChar;
    }
    // Fails when fewer than extra bytes follow the lead, as with E2 82 at the end of the text.
    if (text.size() - pos <= extra) {
        return kNoChar;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const std::uint8_t next = byteAt(pos + i);
        if ((next & 0xC0) != 0x80) {
            return kNoChar;
        }
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC, which is at least 0x800 and so accepted.
        value = (value << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, which is below the minimum of 0x80, so this overlong form is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kNoChar;
    }
    // pos moves only on success; on a multi-byte failure it stays at the bad lead.
    pos += extra + 1;
    return value;
}

}  // namespace

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const char32_t c = decodeOne(text, next);
        // The next > maxBytes test stops before a character that would cross the limit: for the
        // 5-byte text ab€ and maxBytes 4, the result is 2.
        if (c == kNoChar || c == 0 || next > maxBytes) {
            break;
        }
        pos = next;
    }
    return pos;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Each UTF-16 unit yields at least one byte, so this reservation is a lower bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == 0) {
            return std::nullopt;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decodeOne(text, pos);
        if (c == kNoChar || c == 0) {
            return std::nullopt;
        }
        if (c >= 0x10000) {
            // Reverses the pairing: 0x1F600 becomes D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace pairvane::protocol
