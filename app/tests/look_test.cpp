#include "app/dark_desktop_palette.h"
#include "app/tests/window_fixture.h"
#include "app/window_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPalette>
#include <QStyleOptionButton>

#include <cmath>

namespace pairvane::testing {

namespace {

// QLineEdit keeps this many pixels free on each side of its text, inside its contents.
constexpr int kLineEditTextMargin = 2;
// The least contrast for small text to stay readable (WCAG 2, level AA).
constexpr double kReadableContrast = 4.5;
// The least contrast for a mark that is not text, such as the checked radio's dot.
constexpr double kVisibleMarkContrast = 3.0;

double luminance(const QColor& colour) {
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage look(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The contrast of the strongest ink in `image` against its background, taken as the colour of
// the pixel at `background`.
double inkContrast(const QImage& image, QPoint background) {
    const QColor paper = image.pixelColor(background);
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            best = std::max(best, contrast(paper, image.pixelColor(x, y)));
        }
    }
    return best;
}

QRect radioIndicator(QRadioButton* radio) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    return radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
}

// Each caption measured with the font the window has, against the room its control leaves for
// text, so a family whose letters are too wide or whose lines are too tall shows up as a clipped
// caption.
void expectEveryCaptionFits(const QWidget& window) {
    for (const char* name : {"rbtnMaster", "rbtnSalve"}) {
        auto* radio = window.findChild<QRadioButton*>(QString::fromLatin1(name));
        ASSERT_NE(radio, nullptr) << name;
        SCOPED_TRACE(radio->text().toStdString());
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const QRect room =
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        const QFontMetrics metrics(radio->font());
        EXPECT_LE(metrics.horizontalAdvance(radio->text()), room.width());
        EXPECT_LE(room.right(), radio->rect().right());
        EXPECT_LE(metrics.height(), room.height());
    }

    // The button's caption changes with the phase; every one of them must fit.
    auto* button = window.findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    ASSERT_NE(button, nullptr);
    for (const char* caption : {"Connect", "Update", "Restart"}) {
        SCOPED_TRACE(caption);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = QString::fromLatin1(caption);
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        EXPECT_LE(metrics.horizontalAdvance(option.text), room.width());
        EXPECT_LE(metrics.height(), room.height());
    }

    auto* label = window.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics labelMetrics(label->font());
    EXPECT_LE(labelMetrics.horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_LE(labelMetrics.height(), label->contentsRect().height());

    // The widest value a part can hold.
    auto* entry = window.findChild<TIpAddressEdit*>(QStringLiteral("edtIP"));
    ASSERT_NE(entry, nullptr);
    for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
        SCOPED_TRACE(i);
        TIpOctetField* field = entry->field(i);
        const QFontMetrics metrics(field->font());
        EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("255")),
                  field->contentsRect().width() - 2 * kLineEditTextMargin);
    }
}

// Gives the window and every control in it `family` alone, each in the size and weight it has.
// Every control gets it set: under the skin's style sheet a control keeps the font it was polished
// with when only its window's font changes.
void useOnlyFamily(QWidget& window, const QString& family) {
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        QFont font = widget->font();
        font.setFamilies({family});
        widget->setFont(font);
    }
}

}  // namespace

TEST_F(WindowTest, EveryCaptionFitsItsControlInTheFontsTheWindowResolves) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    SCOPED_TRACE(QFontInfo(control<QLabel>("Label1")->font()).family().toStdString());
    expectEveryCaptionFits(*window_);
}

// The family the window resolves depends on the fonts each machine happens to have, so every
// family of its list must fit, not only the one this machine picks: each that this machine has is
// tried alone. A machine with more font packages tries more of them.
TEST_F(WindowTest, EveryCaptionFitsItsControlInEachFamilyOfTheWindowsList) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    int tried = 0;
    for (const QString& family : windowFontFamilies()) {
        if (!QFontDatabase::hasFamily(family)) {
            continue;
        }
        useOnlyFamily(*window_, family);
        const QString resolved = QFontInfo(control<QLabel>("Label1")->font()).family();
        SCOPED_TRACE((family + QStringLiteral(" (resolved as ") + resolved + u')').toStdString());
        expectEveryCaptionFits(*window_);
        ++tried;
    }
    if (tried == 0) {
        GTEST_SKIP() << "this machine has no family of the window's list";
    }
}

// The window under a dark desktop theme: the skin must keep every text readable and the chosen
// role visible, whatever colours the desktop hands down.
class DarkDesktopTest : public WindowTest {
protected:
    void SetUp() override {
        saved_ = QApplication::palette();
        QApplication::setPalette(darkDesktopPalette());
        resetWindow();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        QApplication::setPalette(saved_);
    }

    QPalette saved_;
};

TEST_F(DarkDesktopTest, TheAddressAndTheLogStayReadable) {
    ASSERT_TRUE(edtIP()->setText(QStringLiteral("127.0.0.1")));
    // Away from the entry, so no part shows a selection or a caret: only its text and its ground.
    btnUpdate()->setFocus();
    for (int i = 0; i < TIpAddressEdit::kFieldCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(inkContrast(look(edtIP()->field(i)), QPoint(0, 0)), kReadableContrast);
    }

    window_->AddInfo(QStringLiteral("Connected to 127.0.0.1"));
    EXPECT_GE(inkContrast(look(Memo1()->viewport()), QPoint(1, 1)), kReadableContrast);
}

TEST_F(DarkDesktopTest, TheChosenRoleIsVisible) {
    ASSERT_TRUE(rbtnMaster()->isChecked());
    const QRect indicator = radioIndicator(rbtnMaster());
    ASSERT_EQ(indicator, radioIndicator(rbtnSalve()));
    const QColor checked = look(rbtnMaster()).pixelColor(indicator.center());
    const QColor unchecked = look(rbtnSalve()).pixelColor(indicator.center());
    EXPECT_GE(contrast(checked, unchecked), kVisibleMarkContrast)
        << "checked " << checked.name().toStdString() << ", unchecked "
        << unchecked.name().toStdString();
}

}  // namespace pairvane::testing
