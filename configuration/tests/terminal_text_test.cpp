#include "configuration/terminal_text.h"

#include <gtest/gtest.h>

namespace pairvane {
namespace {

// Each case as UTF-8 bytes, with the one line they must be shown as.
struct ShownCase {
    const char* name;
    QByteArray utf8;
    QByteArray shown;
};

class OneLine : public ::testing::TestWithParam<ShownCase> {};

TEST_P(OneLine, KeepsALineOneLineInItsOwnOrder) {
    EXPECT_EQ(shownAsOneLineUtf8(GetParam().utf8), GetParam().shown);
    EXPECT_EQ(shownAsOneLine(QString::fromUtf8(GetParam().utf8)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLine,
    ::testing::Values(
        ShownCase{"Plain", "HELLO from \"pairvane\": OK", "HELLO from \"pairvane\": OK"},
        ShownCase{"LettersBeyondAscii", "PV-T\xC3\xBCr \xD0\x9E \xF0\x9F\x94\x91",
                  "PV-T\xC3\xBCr \xD0\x9E \xF0\x9F\x94\x91"},
        ShownCase{"LineFeedAndEscape", "a\nb\x1B[2J", "a\\x0Ab\\x1B[2J"},
        // A title set by OSC, a line erased, the cursor sent back to the start of the line.
        ShownCase{"TitleEraseReturn", "\x1B]0;owned\x07\x1B[2K\r",
                  "\\x1B]0;owned\\x07\\x1B[2K\\x0D"},
        ShownCase{"TabAndDelete", "a\tb\x7F", "a\\x09b\\x7F"},
        // U+0085 NEXT LINE and U+009B CSI: C1 controls.
        ShownCase{"C1Controls", "a\xC2\x85 b\xC2\x9B", "a\\x85 b\\x9B"},
        ShownCase{"LineAndParagraphSeparators", "a\xE2\x80\xA8 b\xE2\x80\xA9",
                  "a\\u{2028} b\\u{2029}"},
        // U+202E RIGHT-TO-LEFT OVERRIDE, U+2066 LEFT-TO-RIGHT ISOLATE, U+200F, U+061C.
        ShownCase{"BidiControls", "\xE2\x80\xAEgol\xE2\x81\xA6x\xE2\x80\x8F\xD8\x9C",
                  "\\u{202E}gol\\u{2066}x\\u{200F}\\u{061C}"},
        ShownCase{"NotUtf8", "a\xFF", "a\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneLine, ShowsALoneSurrogateAsTheReplacementCharacter) {
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(shownAsOneLine(broken), QStringLiteral("a\uFFFDb"));
}

}  // namespace
}  // namespace pairvane
