/*
 * Tests of the window's log, Memo1. AddInfo adds exactly one line per call, empty ones included,
 * below whatever the log already holds, even text the user typed. Long lines wrap instead of
 * scrolling sideways, and the log still takes typing.
 */
#include "app/tests/window_fixture.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace pairvane::testing {

using namespace Qt::StringLiterals;

TEST_F(WindowTest, AddInfoAppendsExactlyOneLinePerCallEmptyOnesIncluded) {
    // Each case lists the lines written after the log is emptied. The empty strings check that an
    // empty text still gets a block of its own instead of being merged or dropped.
    const QList<QStringList> cases = {
        {QString()},
        {QString(), QStringLiteral("first shown second")},
        {QStringLiteral("one")},
        {QStringLiteral("one"), QString()},
        {QString(), QString(), QString()},
        {QStringLiteral("Connected to 127.0.0.1"), QString(), QStringLiteral("Please restart")},
    };
    for (const QStringList& lines : cases) {
        SCOPED_TRACE(lines.join(QStringLiteral("|")).toStdString());
        // A log the user has typed in, then emptied as a connect empties it.
        Memo1()->setPlainText(QStringLiteral("left over\nfrom before"));
        // The log is first filled with two lines, so clearLog must remove both before the case's
        // lines are written.
        window_->clearLog();
        for (const QString& line : lines) {
            window_->AddInfo(line);
        }
        EXPECT_EQ(logLines(), lines);
        // One block per line: nothing from the text set before clearLog may linger as an extra
        // block.
        EXPECT_EQ(Memo1()->blockCount(), lines.size());
    }
}

TEST_F(WindowTest, AddInfoAddsBelowWhatTheLogAlreadyHolds) {
    window_->AddInfo(QStringLiteral("first"));
    // Text appended directly to the log still counts, so the next AddInfo goes below it.
    Memo1()->appendPlainText(QStringLiteral("typed by the user"));
    window_->AddInfo(QString());
    window_->AddInfo(QStringLiteral("last"));
    EXPECT_EQ(logLines(), QStringList({u"first"_s, u"typed by the user"_s, u""_s, u"last"_s}));
}

TEST_F(WindowTest, LogWrapsLongLinesAndTakesTyping) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const QString longLine = QStringLiteral("WiegandFmt: ") + QString(120, u'E');
    window_->AddInfo(longLine);
    QCoreApplication::processEvents();
    EXPECT_EQ(logLines(), QStringList({longLine})) << "wrapping must not split the line itself";
    EXPECT_GT(Memo1()->document()->firstBlock().layout()->lineCount(), 1);
    // A maximum of 0 means the wrapped line needs no sideways scrolling; the 120 Es force it past
    // one line.
    EXPECT_EQ(Memo1()->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(Memo1()->verticalScrollBar()->isVisible());

    Memo1()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Memo1(), QStringLiteral(" noted"));
    // Typing at the end joins the long line itself, since wrapping added no real line break.
    EXPECT_EQ(Memo1()->toPlainText(), longLine + QStringLiteral(" noted"));
}

}  // namespace pairvane::testing
