#include "configuration/terminal_text.h"

namespace pairvane {

namespace {

bool isBidiControl(char16_t c) {
    return c == u'\u061C' || c == u'\u200E' || c == u'\u200F' ||
           (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

bool mustEscape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\u2028' || c == u'\u2029' ||
           isBidiControl(c);
}

}  // namespace

QString shownAsOneLine(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!mustEscape(c)) {
            shown.append(ch);
        } else if (c == u'\n') {
            shown.append(QStringLiteral("\\n"));
        } else if (c == u'\r') {
            shown.append(QStringLiteral("\\r"));
        } else if (c == u'\t') {
            shown.append(QStringLiteral("\\t"));
        } else {
            shown.append(QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')));
        }
    }
    return shown;
}

}  // namespace pairvane
