// What a person reads in the title bars on a real X display (run under Xvfb): the boxes are titled
// exactly "Error" and "Information", and the window, as the task bar shows it, "Tallygate -
// Pairvane". Qt may add the application's display name to a title on screen while windowTitle()
// stays as set, so the titles are read back from the X server, as the window manager gets them.

#include "app/application_setup.h"
#include "app/ip_address_edit.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace pairvane::testing {
namespace {

// The window's titles as the X server holds them for the window manager, "WM_NAME | _NET_WM_NAME"
// (window managers show the latter where it is set), or what went wrong.
QString namesOnScreen(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_NAME"),
                 QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(5000)) {
        return QStringLiteral("<xprop did not answer>");
    }
    // WM_NAME(STRING) = "Error" then _NET_WM_NAME(UTF8_STRING) = "Error"
    QStringList names;
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpression value(QStringLiteral("= \"(.*)\"$"),
                                   QRegularExpression::MultilineOption);
    for (auto it = value.globalMatch(out); it.hasNext();) {
        names.append(it.next().captured(1));
    }
    return names.size() == 2 ? names.join(QStringLiteral(" | ")) : QStringLiteral("<%1>").arg(out);
}

// Shows a real box the way the program does and reads its titles from the screen before closing it.
QString boxNamesOnScreen(QWidget& parent, MessageIcon icon, const QString& caption) {
    QString seen = QStringLiteral("<no box shown>");
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = namesOnScreen(*box);
            box->accept();
        }
    });
    // Should the box never show up, this ends the wait instead of hanging the run.
    QTimer::singleShot(8000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    TQtMessageBoxes().show(&parent, icon, caption, QStringLiteral("Unable to connect to 127.0.0.1"),
                           QStringLiteral("Nothing is listening on port 4370 there."));
    return seen;
}

TEST(TitlesOnScreen, AreExactlyWhatTheProgramSets) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    }
    TfrmMain window(std::make_unique<TScriptedTermSdk>());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(namesOnScreen(window), QStringLiteral("Tallygate - Pairvane | Tallygate - Pairvane"));
    EXPECT_EQ(boxNamesOnScreen(window, MessageIcon::Error, QStringLiteral("Error")),
              QStringLiteral("Error | Error"));
    EXPECT_EQ(boxNamesOnScreen(window, MessageIcon::Information, QStringLiteral("Information")),
              QStringLiteral("Information | Information"));
}

}  // namespace
}  // namespace pairvane::testing

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // As the program starts: whatever names it gives the application show up here too.
    pairvane::setUpApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
