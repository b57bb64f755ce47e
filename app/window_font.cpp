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
    return {QStringLiteral("MS Sans Serif"),
            QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("Tahoma"),
            QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"),
            QStringLiteral("Nimbus Sans"),
            QStringLiteral("DejaVu Sans Condensed")};
}

QFont windowFont(bool bold) {
    QFont font;
    font.setFamilies(windowFontFamilies());
    font.setPixelSize(kFontPixels);
    font.setBold(bold);
    return font;
}

}  // namespace pairvane
