#pragma once

// Texts that come from a terminal (its identity, option values, the reasons it gives) are shown,
// never obeyed: a control character inside one must not start a new log line or turn the text
// around, so it is shown escaped instead.

#include <QString>

namespace pairvane {

// `text` with every control character escaped: "\n", "\r" and "\t" by name, the rest of C0 and
// C1, the line and paragraph separators and the bidirectional controls as "\u" and four hex digits.
// A text without them comes back unchanged.
QString shownAsOneLine(const QString& text);

}  // namespace pairvane
