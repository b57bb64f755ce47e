#include "configuration/terminal_text.h"

#include <QList>

#include <algorithm>

namespace pairvane {

namespace {

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool mustEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

QString hexDigits(char32_t c, int width) {
    return QString::number(static_cast<uint>(c), 16)
        .toUpper()
        .rightJustified(width, QLatin1Char('0'));
}

}  // namespace

QString shownAsOneLine(QStringView text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar ch) {
        // Surrogates stand for characters beyond U+FFFF, none of which is escaped, but a lone one
        // must become U+FFFD below, as the UTF-8 form would.
        return mustEscape(ch.unicode()) || ch.isSurrogate();
    });
    if (plain) {
        return text.toString();
    }
    QString shown;
    shown.reserve(text.size() + 16);
    // By code point: invalid UTF-16 (a lone surrogate) comes out as U+FFFD.
    for (const uint code : text.toUcs4()) {
        const auto c = static_cast<char32_t>(code);
        if (!mustEscape(c)) {
            shown += QString::fromUcs4(&c, 1);
        } else if (c <= 0xFF) {
            shown += QStringLiteral("\\x") + hexDigits(c, 2);
        } else {
            shown += QStringLiteral("\\u{%1}").arg(hexDigits(c, 4));
        }
    }
    return shown;
}

QByteArray shownAsOneLineUtf8(QByteArrayView utf8Text) {
    const bool plain = std::all_of(utf8Text.begin(), utf8Text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
    if (plain) {
        return utf8Text.toByteArray();
    }
    return shownAsOneLine(QString::fromUtf8(utf8Text)).toUtf8();
}

}  // namespace pairvane
