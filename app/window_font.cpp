#include "app/window_font.h"

namespace pairvane {

namespace {

constexpr int kFontPixels = 11;

}  // namespace

QStringList windowFontFamilies() {
    // The family is what the window asks for. Where it is missing, the narrow sans families after
    // it come first, so captions laid out for it still fit. Last comes DejaVu Sans Condensed:
    // where DejaVu is all there is (Debian's default), its regular width clips "Master" in its
    // 57-pixel radio button, while the condensed cut fits every caption at the same height.
    // Every family here must fit every caption at 11 pixels, since any of them may be the one a
    // machine resolves. Not Nimbus Sans, which many Linux desktops have (with Ghostscript or
    // ImageMagick): narrow enough, but its line is 16 pixels, taller than the 13 the "IP :" label
    // has.
    return {QStringLiteral("MS Sans Serif"),   QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("Tahoma"),          QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")};
}

QFont windowFont(bool bold) {
    QFont font;
    font.setFamilies(windowFontFamilies());
    font.setPixelSize(kFontPixels);
    font.setBold(bold);
    return font;
}

}  // namespace pairvane
