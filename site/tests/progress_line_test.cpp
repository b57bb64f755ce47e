// The live progress line: the time so far and the counts, never wider than the terminal.

#include "site/progress_line.h"

#include <gtest/gtest.h>

namespace pairvane::site {
namespace {

TEST(ProgressLine, ShowsTheTimeAndCountsAndFitsTheWidth) {
    const ProgressLine::Figures figures{std::chrono::milliseconds(12345), 37, 2, 254};
    const QString wide = ProgressLine::liveText(figures, QStringLiteral("found"),
                                                QStringLiteral("without terminal"), 200);
    EXPECT_EQ(wide, QStringLiteral("12.3 s: 37 found, 2 without terminal, 215 of 254 remaining, "
                                   "3.2/s"));
    for (const int width : {79, 30, 1, 0}) {
        const QString narrow = ProgressLine::liveText(figures, QStringLiteral("found"),
                                                      QStringLiteral("without terminal"), width);
        EXPECT_EQ(narrow, wide.left(width)) << width;
    }
    // Before anything finished: no rate yet, the clock already running.
    EXPECT_EQ(ProgressLine::liveText({std::chrono::milliseconds(400), 0, 0, 8},
                                     QStringLiteral("done"), QStringLiteral("failed"), 80),
              QStringLiteral("0.4 s: 0 done, 0 failed, 8 of 8 remaining"));
}

}  // namespace
}  // namespace pairvane::site
