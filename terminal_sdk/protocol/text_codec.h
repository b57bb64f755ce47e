#pragma once

// Texts cross the SDK interface as UTF-16 and the wire as UTF-8. Conversions are strict: an
// unpaired surrogate or a NUL is refused rather than replaced, so nothing is silently altered.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pairvane::protocol {

// Nothing when the text holds an unpaired surrogate or U+0000.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

// Nothing when the bytes are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included) or hold U+0000.
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

// The length of the longest prefix of `text`, at most `maxBytes` long, that is valid UTF-8 without
// U+0000. Equal to text.size() exactly when the whole text is valid and fits.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) noexcept;

}  // namespace pairvane::protocol
