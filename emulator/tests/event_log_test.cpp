#include "emulator/event_log.h"

#include <gtest/gtest.h>

namespace pairvane::emulator {
namespace {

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
