/*
 * Tests the two Qt-backed seams against Qt itself. TQtCursorControl is checked through the
 * application's override cursor after repeated sets and restores. TQtMessageBoxes is checked
 * through a real modal box: a zero-delay timer fires inside the box's own event loop, copies what
 * the box shows and presses OK so that show returns. A guard timer closes any modal widget after
 * five seconds, so a box that never appears fails the test instead of hanging it.
 */
#include "app/cursor_control.h"
#include "app/message_boxes.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace pairvane::testing {

TEST(QtCursorControlTest, OneRestoreEndsTheHourglassHoweverOftenItWasSet) {
    TQtCursorControl cursor;
    cursor.setHourglass();
    cursor.setHourglass();  // an action that ended in an error left it set; the next sets it too
    // After two setHourglass calls, an override cursor must exist and have the wait shape.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Qt keeps override cursors on a stack, so one restore leaving none shows that a second
    // setHourglass did not push a second override.
    cursor.restore();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    cursor.restore();  // restoring the default cursor again is harmless
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtMessageBoxesTest, ShowsAModalBoxOverTheWindowWithOneOkButton) {
    // Pairs each MessageIcon the program passes with the QMessageBox icon the user is expected to
    // see.
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    };
    QWidget window;
    window.show();
    for (const Case& c : {Case{MessageIcon::Error, QMessageBox::Critical},
                          Case{MessageIcon::Information, QMessageBox::Information}}) {
        // These are filled inside the timer while the box is open; the checks after show rely on
        // show blocking until OK closes the box.
        QMessageBox* seen = nullptr;
        QString title;
        QString text;
        QString informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        QWidget* parent = nullptr;
        bool modal = false;
        // Reads the box once it runs, then closes it as the user would.
        QTimer::singleShot(0, [&] {
            // The box is the active modal widget only if show opened it modally; otherwise seen
            // stays null and the assertion below fails the test instead of dereferencing null.
            seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (seen == nullptr) {
                return;
            }
            title = seen->windowTitle();
            text = seen->text();
            informative = seen->informativeText();
            icon = seen->icon();
            buttons = seen->buttons();
            parent = seen->parentWidget();
            modal = seen->isModal();
            // Clicking OK ends the box's modal loop, which lets show return to the checks.
            seen->button(QMessageBox::Ok)->click();
        });
        // Should the box never show up, this ends the wait instead of hanging the run.
        QTimer guard;
        // As a local QTimer it is destroyed at the end of each iteration, so a guard left from the
        // first case cannot close the second case's box.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* modalWidget = QApplication::activeModalWidget()) {
                modalWidget->close();
            }
        });
        guard.start(5000);

        TQtMessageBoxes().show(&window, c.icon, QStringLiteral("Error"),
                               QStringLiteral("Unable to connect to 127.0.0.1"),
                               QStringLiteral("Nothing is listening on port 4370 there "
                                              "(connection refused)."));

        // ASSERT returns from the whole test, so no field of a box that never showed is compared.
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(title, QStringLiteral("Error"));
        EXPECT_EQ(text, QStringLiteral("Unable to connect to 127.0.0.1"));
        EXPECT_EQ(informative,
                  QStringLiteral("Nothing is listening on port 4370 there (connection refused)."));
        EXPECT_EQ(icon, c.shown);
        // A single button means OK is the only choice offered.
        EXPECT_EQ(buttons.size(), 1);
        // The box's parent must be the window passed to show, not a top-level of its own.
        EXPECT_EQ(parent, &window);
        EXPECT_TRUE(modal);
    }
}

}  // namespace pairvane::testing
