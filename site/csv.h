#pragma once

// Comma-separated values as spreadsheets write them (RFC 4180): fields in double quotes may hold
// commas, line breaks and doubled quotes. Qt has no CSV reader, and splitting lines on commas
// would misread any quoted name, so this small one reads and writes them.

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace pairvane::site {

struct CsvRecord {
    int line = 0;  // the line the record starts on, from 1
    QStringList fields;
};

// Every record of the text; blank lines are skipped. An unquoted CR right before a comma is
// dropped: it is the end of a CRLF line that a line tool appended more fields to. A message naming
// the line when a quoted field is never closed or a quote stands in the middle of an unquoted
// field.
std::variant<std::vector<CsvRecord>, QString> readCsv(const QString& text);

// One record as a line, with quotes only where a field needs them, ended by `ending` ("\r\n" as
// RFC 4180 has it, or "\n" for a file that people extend with line tools).
QString csvLine(const QStringList& fields, QStringView ending = u"\r\n");

// A text that came from a terminal, made safe for a spreadsheet cell: one that starts with =, +,
// - or @, also after blanks, TABs or line breaks, would be run as a formula, so it gets a leading
// apostrophe. Anything else is kept as it is.
QString neutralisedCell(const QString& text);

}  // namespace pairvane::site
