/*
 * Checks the WindowTest window as constructed. It checks the starting texts, the checked role, tag
 * 0, the empty log and that no SDK call was made. It also checks the fixed 300 by 365 size and
 * title-bar flags, centring on show, the font and blue text of each control, the Tab order and the
 * icon sizes. Tab order is checked twice: once by walking the focus chain and once by real key
 * presses. ownerControl maps the inner widget that holds focus to the named control a user sees.
 */
#include "app/tests/window_fixture.h"

#include <QApplication>
#include <QScreen>

namespace pairvane::testing {

using namespace Qt::StringLiterals;

namespace {

// Climbs parents until it reaches a direct child of the window or one of the two radios by name; a
// widget with no such ancestor climbs to null. For example, an address field inside edtIP climbs
// to edtIP.
QWidget* ownerControl(QWidget* widget, const QWidget* window) {
    // Focus lands on the entry's first field; the control a user sees is the named one above it.
    while (widget != nullptr && widget->parentWidget() != window &&
           widget->objectName() != QStringLiteral("rbtnMaster") &&
           widget->objectName() != QStringLiteral("rbtnSalve")) {
        widget = widget->parentWidget();
    }
    return widget;
}

}  // namespace

TEST_F(WindowTest, StartsAsTheInstallerExpectsIt) {
    EXPECT_EQ(window_->objectName(), QStringLiteral("frmMain"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tallygate - Pairvane"));
    EXPECT_EQ(edtIP()->text(), QStringLiteral("192.168.1.201"));
    EXPECT_TRUE(rbtnMaster()->isChecked());
    EXPECT_FALSE(rbtnSalve()->isChecked());
    EXPECT_EQ(btnUpdate()->text(), QStringLiteral("Connect"));
    // The action button's tag starts at 0 before any click.
    EXPECT_EQ(tag(), 0);
    EXPECT_TRUE(Memo1()->toPlainText().isEmpty());
    EXPECT_EQ(control<QLabel>("Label1")->text(), QStringLiteral("IP :"));
    EXPECT_TRUE(control<QGroupBox>("GroupBox1")->title().isEmpty());
    EXPECT_TRUE(sdk_->calls().isEmpty()) << "nothing may reach a terminal before a click";
}

TEST_F(WindowTest, HasAFixedClientAreaWithoutMaximiseButtonCentredWhenShown) {
    // Equal minimum and maximum sizes are what keep the client area fixed at 300 by 365.
    EXPECT_EQ(window_->size(), QSize(300, 365));
    EXPECT_EQ(window_->minimumSize(), QSize(300, 365));
    EXPECT_EQ(window_->maximumSize(), QSize(300, 365));
    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));

    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // availableGeometry leaves out areas such as a task bar, and frameGeometry includes the title
    // bar. The 2-pixel tolerance allows for rounding; for example, 1 pixel off in both x and y
    // sums to 2 and passes.
    const QPoint screenCentre = window_->screen()->availableGeometry().center();
    const QPoint windowCentre = window_->frameGeometry().center();
    EXPECT_LE((windowCentre - screenCentre).manhattanLength(), 2)
        << "window centre " << windowCentre.x() << "," << windowCentre.y();
}

TEST_F(WindowTest, FontsAndColoursFollowTheWindowDefinition) {
    struct Look {
        const char* name;
        bool bold;
        bool blueText;
    };
    const Look looks[] = {
        {"frmMain", true, false},    {"Label1", true, false},    {"btnUpdate", true, false},
        {"rbtnMaster", true, false}, {"rbtnSalve", true, false}, {"Memo1", false, true},
        {"edtIP", false, true},
    };
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // The window itself is not its own child, so findChild could not find frmMain.
        const QWidget* widget =
            look.name == std::string_view("frmMain") ? window_.get() : control<QWidget>(look.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->font().family(), QStringLiteral("MS Sans Serif"));
        // 11 pixels matches the size windowFont sets.
        EXPECT_EQ(widget->font().pixelSize(), 11);
        EXPECT_EQ(widget->font().bold(), look.bold);
        if (look.blueText) {
            EXPECT_EQ(widget->palette().color(QPalette::Text), QColor(Qt::blue));
        }
    }
    // What the user reads in the address entry is blue too, not only the entry's frame.
    EXPECT_EQ(edtIP()->field(0)->palette().color(QPalette::Text), QColor(Qt::blue));
}

TEST_F(WindowTest, TabWalksAddressRolesButtonAndLogInThatOrder) {
    // The focus chain as Tab follows it; Qt itself then skips the unchecked one of two radios.
    QStringList order;
    // The walk starts at the field that really takes focus for edtIP and stops when the chain
    // comes back to it, so each chain member is visited once.
    QWidget* start = edtIP()->focusProxy();
    QWidget* widget = start;
    do {
        // Proxied widgets and widgets that refuse Tab are skipped, so each control is counted
        // once, by the widget that actually receives focus.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr) {
            if (QWidget* owner = ownerControl(widget, window_.get())) {
                order.append(owner->objectName());
            }
        }
        widget = widget->nextInFocusChain();
    } while (widget != start);
    EXPECT_EQ(order, QStringList({u"edtIP"_s, u"rbtnMaster"_s, u"rbtnSalve"_s, u"btnUpdate"_s,
                                  u"Memo1"_s}));

    window_->show();
    // Key clicks reach the focus widget only once the window is active.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QStringList tabbed;
    // Five presses starting in edtIP. rbtnSalve is absent from the expected list because Qt skips
    // the unchecked radio, and the fifth entry shows that Tab leaves Memo1 and returns to the
    // address.
    for (int i = 0; i < 5; ++i) {
        tabbed.append(ownerControl(QApplication::focusWidget(), window_.get())->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(tabbed,
              QStringList({u"edtIP"_s, u"rbtnMaster"_s, u"btnUpdate"_s, u"Memo1"_s, u"edtIP"_s}))
        << "the window opens in the address entry, and the log hands Tab on";
}

TEST_F(WindowTest, CarriesItsOwnIconInSixSizes) {
    const QList<QSize> sizes = window_->windowIcon().availableSizes();
    // Each listed size must be available exactly, not scaled from another.
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
}

}  // namespace pairvane::testing
