#pragma once

// Texts that come from a terminal (its identity, option values, the reasons it gives) are shown,
// never obeyed: a control character inside one must not start a new line, move the cursor, retitle
// the operator's terminal or turn the text around, so it is shown escaped instead. The window's
// log, the site tool's tables, progress and standard error, and the emulator's event log all show
// such texts through this one rule.
//
// Escaped: C0 and C1 controls and DEL as "\xNN"; U+2028, U+2029 and the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as "\u{NNNN}"; upper-case hex.
// Everything else is kept as it is; a text without such characters comes back unchanged.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace pairvane {

QString shownAsOneLine(QStringView text);

// The same for UTF-8 bytes, as the emulator's log writes them: bytes that are not UTF-8 become
// U+FFFD. A line of printable ASCII, the usual one, is returned without being decoded.
QByteArray shownAsOneLineUtf8(QByteArrayView utf8Text);

}  // namespace pairvane
