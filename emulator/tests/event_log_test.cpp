#include "emulator/event_log.h"

#include <gtest/gtest.h>

namespace pairvane::emulator {
namespace {

struct EscapeCase {
    const char* name;
    QByteArray utf8;
    QByteArray logged;
};

class LogEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscaping, KeepsALineOneLineInItsOwnOrder) {
    EXPECT_EQ(escapeForLog(GetParam().utf8), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEscaping,
    ::testing::Values(
        EscapeCase{"Plain", "HELLO from \"pairvane\": OK", "HELLO from \"pairvane\": OK"},
        EscapeCase{"LettersBeyondAscii", "PV-T\xC3\xBCr \xD0\x9E", "PV-T\xC3\xBCr \xD0\x9E"},
        EscapeCase{"LineFeedAndEscape", "a\nb\x1B[2J", "a\\x0Ab\\x1B[2J"},
        EscapeCase{"Delete", "a\x7F", "a\\x7F"},
        // U+0085 NEXT LINE and U+009B CSI: C1 controls.
        EscapeCase{"C1Controls", "a\xC2\x85 b\xC2\x9B", "a\\x85 b\\x9B"},
        EscapeCase{"LineAndParagraphSeparators", "a\xE2\x80\xA8 b\xE2\x80\xA9",
                   "a\\u{2028} b\\u{2029}"},
        // U+202E RIGHT-TO-LEFT OVERRIDE, U+2066 LEFT-TO-RIGHT ISOLATE, U+200F.
        EscapeCase{"BidiControls", "\xE2\x80\xAEgol\xE2\x81\xA6x\xE2\x80\x8F",
                   "\\u{202E}gol\\u{2066}x\\u{200F}"},
        EscapeCase{"NotUtf8", "a\xFF", "a\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogRate, WritesTheLimitInASecondThenCountsWhatItLeavesOut) {
    LogRateLimit limit(3);
    for (int i = 0; i < 3; ++i) {
        const auto d = limit.admit(100 + i);
        EXPECT_TRUE(d.write) << i;
        EXPECT_EQ(d.leftOutBefore, 0);
    }
    EXPECT_FALSE(limit.admit(500).write);   // one over the limit
    EXPECT_FALSE(limit.admit(1099).write);  // just inside the second
    const auto next = limit.admit(1100);    // a new second
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.leftOutBefore, 2);
    EXPECT_EQ(limit.admit(1101).leftOutBefore, 0);
}

}  // namespace
}  // namespace pairvane::emulator
