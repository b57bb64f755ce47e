/*
 * Checks TSkinData by comparing grabbed pixels. A widget the skin reaches must look different from
 * an unstyled twin with the same text and size. A widget tagged TSkinData::kUnskinnedTag, or a
 * child of such a widget, must look identical to its twin. A second test uses the WindowTest
 * fixture to check that the real window is skinned from construction and still keeps its bold font
 * and blue log text.
 */
#include "app/skin_data.h"
#include "app/tests/window_fixture.h"

#include <QImage>

namespace pairvane::testing {

namespace {

// The pixels only: a widget under a style sheet may paint into a differently formatted image.
QImage look(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every compared widget gets the same 107 by 25 geometry; otherwise a size difference alone would
// make two images unequal.
template <typename T>
T* sized(T* widget) {
    widget->setGeometry(0, 0, 107, 25);
    return widget;
}

}  // namespace

TEST(SkinTest, SkinsAWindowButLeavesWidgetsTagged99AndWhatTheyHoldAsThePlatformDrawsThem) {
    QWidget window;
    window.setObjectName(QStringLiteral("frmMain"));
    window.resize(300, 200);
    auto* skinnedButton = sized(new QPushButton(QStringLiteral("Connect"), &window));
    auto* plainButton = sized(new QPushButton(QStringLiteral("Connect"), &window));
    plainButton->setProperty("tag", TSkinData::kUnskinnedTag);
    auto* plainLabel = sized(new QLabel(QStringLiteral("IP :"), &window));
    plainLabel->setProperty("tag", TSkinData::kUnskinnedTag);
    auto* plainFrame = new QWidget(&window);
    plainFrame->setProperty("tag", TSkinData::kUnskinnedTag);
    // This button has no tag of its own; its matching look shows that the exemption reaches the
    // children of a tagged widget.
    auto* buttonInPlainFrame = sized(new QPushButton(QStringLiteral("Connect"), plainFrame));
    auto* otherTag = sized(new QPushButton(QStringLiteral("Connect"), &window));
    // A tag that is not the unskinned one must not exempt the button.
    otherTag->setProperty("tag", 2);  // the action button's tag is its phase, never 99

    // The references have no parent, so applying the skin to the window never reaches them.
    QPushButton referenceButton(QStringLiteral("Connect"));
    QLabel referenceLabel(QStringLiteral("IP :"));
    sized(&referenceButton);
    sized(&referenceLabel);

    TSkinData skin;
    // active() is false until apply runs and true after it.
    EXPECT_FALSE(skin.active());
    skin.apply(&window);
    EXPECT_TRUE(skin.active());

    EXPECT_NE(look(skinnedButton), look(&referenceButton));
    EXPECT_NE(look(otherTag), look(&referenceButton));
    EXPECT_EQ(look(plainButton), look(&referenceButton));
    EXPECT_EQ(look(buttonInPlainFrame), look(&referenceButton));
    EXPECT_EQ(look(plainLabel), look(&referenceLabel));
}

TEST_F(WindowTest, IsSkinnedFromTheStartWithoutLosingItsFontsOrTheBlueText) {
    // The reference copies the button's text, font and geometry, so only the skin can make the two
    // grabs differ.
    QPushButton reference(btnUpdate()->text());
    reference.setFont(btnUpdate()->font());
    reference.setGeometry(btnUpdate()->geometry());

    EXPECT_FALSE(TSkinData::styleSheet().isEmpty());
    EXPECT_NE(look(btnUpdate()), look(&reference));
    // The pixel is compared with a default QWidget's window colour, which is what an unskinned
    // background would show.
    EXPECT_NE(window_->grab().toImage().pixelColor(150, 60),
              QWidget().palette().color(QPalette::Window))
        << "the role band has the skin's colour";
    EXPECT_EQ(btnUpdate()->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_TRUE(btnUpdate()->font().bold());
    // Polishing applies the style first, so the palette read next is the one actually used.
    Memo1()->ensurePolished();
    EXPECT_EQ(Memo1()->palette().color(QPalette::Text), QColor(Qt::blue));
}

}  // namespace pairvane::testing
