/*
 * Tests of the click on btnUpdate through its phases, Connect (0), Update (1) and Restart (2).
 * Each test runs against a scripted terminal that records every call. An empty address is refused
 * in any phase and no call is made. A connect empties the log, logs the address and moves to
 * Update, and any nonzero flag counts as connected. An error of any kind, raised at any call, is
 * shown in the standard box and sends the phase back to Connect. The address is read once per
 * connect, so an edit after connecting waits for the next connect.
 */
#include "app/tests/window_fixture.h"

#include <stdexcept>

namespace pairvane::testing {

using namespace Qt::StringLiterals;

namespace {

// Matching on the name plus "(" keeps a longer operation name that only starts with `operation`
// out of the result.
QStringList callsNamed(const QStringList& calls, const QString& operation) {
    QStringList named;
    for (const QString& call : calls) {
        if (call.startsWith(operation + u'(')) {
            named.append(call);
        }
    }
    return named;
}

}  // namespace

TEST_F(WindowTest, EmptyAddressIsRefusedInEveryPhaseAndNothingElseHappens) {
    for (const int phase : {0, 1, 2}) {
        SCOPED_TRACE(phase);
        // setPhase also sets the caption, so the caption is read after it and the refused click
        // must leave it as it was.
        window_->setPhase(phase);
        const QString caption = btnUpdate()->text();
        ASSERT_TRUE(edtIP()->setText(QString()));
        Memo1()->setPlainText(QStringLiteral("kept"));
        boxes_->shown.clear();

        click();

        EXPECT_EQ(boxes_->shown, (std::vector<ShownBox>{{MessageIcon::Error, u"Error"_s,
                                                         u"IP cannot be blank! "_s, u""_s}}));
        EXPECT_TRUE(sdk_->calls().isEmpty()) << sdk_->calls().join(u' ').toStdString();
        EXPECT_EQ(tag(), phase);
        EXPECT_EQ(btnUpdate()->text(), caption);
        EXPECT_EQ(Memo1()->toPlainText(), QStringLiteral("kept"));
        // An action starts with the hourglass cursor, so no cursor change shows the click stopped
        // before any action began.
        EXPECT_TRUE(cursor_->changes.isEmpty());
    }
}

TEST_F(WindowTest, ConnectEmptiesTheLogThenLogsTheAddressAndMovesToUpdate) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    Memo1()->setPlainText(QStringLiteral("from an earlier terminal"));

    click();

    ASSERT_FALSE(sdk_->calls().isEmpty());
    EXPECT_EQ(sdk_->calls().first(), QStringLiteral("OpenNetworkLink(127.0.0.1, 4370)"));
    EXPECT_EQ(logLines().first(), QStringLiteral("Connected to 127.0.0.1"));
    EXPECT_FALSE(Memo1()->toPlainText().contains(QStringLiteral("earlier terminal")));
    EXPECT_EQ(tag(), 1);
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
    EXPECT_TRUE(boxes_->shown.empty());
}

TEST_F(WindowTest, ConnectTakesAnyNonZeroFlagAsSuccessAndZeroAsFailure) {
    struct Case {
        ComBool flag;
        bool connected;
    };
    // Case 1 is a nonzero flag other than kComTrue, so the window must test for nonzero instead of
    // comparing with kComTrue.
    for (const Case& c : {Case{kComTrue, true}, Case{1, true}, Case{kComFalse, false}}) {
        SCOPED_TRACE(c.flag);
        resetWindow();
        // The third value is the link's reason; on failure it becomes the box's informative text.
        sdk_->setAnswer(QStringLiteral("OpenNetworkLink"), {c.flag, {}, QStringLiteral("refused")});
        ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
        Memo1()->setPlainText(QStringLiteral("stale"));

        click();

        if (c.connected) {
            EXPECT_TRUE(boxes_->shown.empty());
            EXPECT_EQ(logLines().first(), QStringLiteral("Connected to 127.0.0.1"));
            EXPECT_EQ(tag(), 1);
            EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Update"));
        } else {
            EXPECT_EQ(boxes_->shown,
                      (std::vector<ShownBox>{{MessageIcon::Error, u"Error"_s,
                                              u"Unable to connect to 127.0.0.1"_s, u"refused"_s}}));
            // The connect emptied the log before dialling and had nothing to log, so "stale" is
            // gone and nothing replaces it.
            EXPECT_TRUE(Memo1()->toPlainText().isEmpty());
            EXPECT_EQ(tag(), 0);
            EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Connect"));
            // A failed open is the only terminal call; nothing else is tried on the terminal.
            EXPECT_EQ(sdk_->calls(), QStringList({u"OpenNetworkLink(127.0.0.1, 4370)"_s}));
        }
    }
}

TEST_F(WindowTest, AnErrorFromTheLinkEndsTheClickWhereItIsRaisedAndIsReported) {
    struct Case {
        int raisingCall;
        int phaseAfter;
        QStringList logAfter;
    };
    const QString message = QStringLiteral("127.0.0.1:4370: the terminal closed the connection");
    // Call 1 opens the link; call 2 is the report's first read, after the phase has moved on. The
    // link is gone with the error, so the phase goes back to "Connect" rather than offering an
    // "Update" of no terminal.
    for (const Case& c :
         {Case{1, 0, {u""_s}},
          Case{2, 0, {u"Connected to 127.0.0.1"_s, u"Report stopped: "_s + message}}}) {
        SCOPED_TRACE(c.raisingCall);
        resetWindow();
        sdk_->raiseAtCall(c.raisingCall, message);
        ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
        Memo1()->setPlainText(QStringLiteral("stale"));

        click();

        EXPECT_EQ(boxes_->shown,
                  (std::vector<ShownBox>{
                      {MessageIcon::Error, u"Tallygate - Pairvane"_s, message, u""_s}}));
        EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Connect"));
        EXPECT_EQ(sdk_->calls().size(), c.raisingCall) << "nothing after the error is called";
        EXPECT_EQ(tag(), c.phaseAfter);
        EXPECT_EQ(logLines(), c.logAfter);
    }
}

// Anything thrown, not only the link's own error, must stop at the window.
class TThrowingTermSdk : public TScriptedTermSdk {
public:
    // It throws an int, not an exception class, so the window must catch anything at all to report
    // it.
    ComBool OpenNetworkLink(const QString&, int) override { throw 42; }
};

TEST_F(WindowTest, AnErrorOfAnyKindIsReportedAndTheWindowGoesOn) {
    resetWindow(std::make_unique<TThrowingTermSdk>());
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));

    // The second click checks that the window still takes clicks after a report; two boxes prove
    // both clicks ran.
    click();
    click();

    ASSERT_EQ(boxes_->shown.size(), 2u);
    EXPECT_EQ(boxes_->shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(boxes_->shown[0].caption, QStringLiteral("Tallygate - Pairvane"));
    // The text for a non-standard throw is not fixed here, only that it is not empty.
    EXPECT_FALSE(boxes_->shown[0].text.isEmpty());
    EXPECT_EQ(tag(), 0);
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Connect"));
}

TEST_F(WindowTest, AnAddressEditedAfterConnectingWaitsForTheNextConnect) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    click();
    ASSERT_EQ(tag(), 1);
    // The connect's cursor changes are cleared, so only the Update's hourglass and restore are
    // checked.
    cursor_->changes.clear();

    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.2")));
    click();  // Update, on the terminal already linked
    ASSERT_EQ(tag(), 2);
    EXPECT_EQ(cursor_->changes, QStringList({u"hourglass"_s, u"restore"_s}));
    click();  // Restart
    ASSERT_EQ(tag(), 0);
    // Still one open, for the first address: Update and Restart use the link already made and
    // never dial the edited address.
    EXPECT_EQ(callsNamed(sdk_->calls(), QStringLiteral("OpenNetworkLink")),
              QStringList({u"OpenNetworkLink(127.0.0.1, 4370)"_s}));

    click();  // Connect again: now the edited address counts
    EXPECT_EQ(callsNamed(sdk_->calls(), QStringLiteral("OpenNetworkLink")),
              QStringList(
                  {u"OpenNetworkLink(127.0.0.1, 4370)"_s, u"OpenNetworkLink(127.0.0.2, 4370)"_s}));
    // The new connect emptied the log, so its first line names the edited address.
    EXPECT_EQ(logLines().first(), QStringLiteral("Connected to 127.0.0.2"));
}

}  // namespace pairvane::testing
