// Strict conversion between the interface's UTF-16 and the wire's UTF-8: nothing is replaced or
// dropped silently.

#include "terminal_sdk/protocol/text_codec.h"
#include "terminal_sdk/protocol/messages.h"

#include <gtest/gtest.h>

namespace pairvane::protocol {
namespace {

TEST(TextCodec, RoundTripsEveryPlane) {
    const std::u16string texts[] = {
        u"",
        u"plain ASCII ~!",
        u"\u00e9\u00df\u20ac",  // two and three bytes
        u"\U0001F600 grin",     // a surrogate pair, four bytes
        u"\uFFFF\U0010FFFF",    // the top of the BMP and of Unicode
    };
    for (const auto& text : texts) {
        const auto utf8 = utf16ToUtf8(text);
        ASSERT_TRUE(utf8.has_value());
        EXPECT_TRUE(isValidText(*utf8));
        EXPECT_EQ(utf8ToUtf16(*utf8), text);
    }
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
}

TEST(TextCodec, RefusesUtf16ThatCannotBeSent) {
    const std::u16string refused[] = {
        std::u16string(u"a\0b", 3),
        u"\xD83D",        // high surrogate at the end
        u"\xD83Dx",       // high surrogate followed by an ordinary character
        u"x\xDE00",       // low surrogate alone
        u"\xDE00\xD83D",  // a pair in the wrong order
        u"\xD83D\xD83D\xDE00",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(utf16ToUtf8(text).has_value()) << "length " << text.size();
    }
}

TEST(TextCodec, RefusesUtf8ThatIsNotText) {
    const std::string refused[] = {
        std::string("\0", 1),
        "\x80",              // continuation without a lead
        "\xc0\xaf",          // overlong '/'
        "\xe0\x80\xaf",      // overlong, three bytes
        "\xf0\x80\x80\xaf",  // overlong, four bytes
        "\xc0\x80",          // overlong NUL
        "\xed\xa0\x80",      // an encoded surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xe2\x82",  // cut short
        "\xe2\x28\xa1",
        "\xff",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(utf8ToUtf16(text).has_value()) << ::testing::PrintToString(text);
        EXPECT_FALSE(isValidText(text)) << ::testing::PrintToString(text);
    }
}

TEST(TextRules, TextLimitIsCountedInBytes) {
    EXPECT_TRUE(isValidText(std::string(1024, 'a')));
    EXPECT_FALSE(isValidText(std::string(1025, 'a')));
    std::string threeByte;
    for (int i = 0; i < 341; ++i) {
        threeByte += "\xe2\x82\xac";  // 1023 bytes, 341 characters
    }
    EXPECT_TRUE(isValidText(threeByte));
    EXPECT_FALSE(isValidText(threeByte + "\xe2\x82\xac"));
    EXPECT_TRUE(isValidText(std::string(64, 'a'), kMaxClientName));
    EXPECT_FALSE(isValidText(std::string(65, 'a'), kMaxClientName));
}

TEST(TextRules, OptionNamesArePrintableAsciiWithoutSpace) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"~", true},
        {"!", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"~ACWiegand", true},
        {"acwiegand", true},
        {"Door Delay", false},
        {" ", false},
        {"\x7f", false},
        {"tab\there", false},
        {"T\xc3\xbcr", false},
        {std::string("a\0", 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidOptionName(c.name), c.valid) << ::testing::PrintToString(c.name);
    }
}

}  // namespace
}  // namespace pairvane::protocol
