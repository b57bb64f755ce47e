#include "site/csv.h"

#include <algorithm>

namespace pairvane::site {

std::variant<std::vector<CsvRecord>, QString> readCsv(const QString& text) {
    std::vector<CsvRecord> records;
    QStringList fields;
    QString field;
    int line = 1;
    int recordLine = 1;
    bool inQuotes = false;
    bool wasQuoted = false;  // the current field was quoted and its closing quote seen
    bool recordHasText = false;

    const auto endField = [&] {
        fields.append(field);
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        if (recordHasText) {
            records.push_back({recordLine, fields});
        }
        fields.clear();
        recordHasText = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                    wasQuoted = true;
                }
            } else {
                if (c == u'\n') {
                    ++line;
                }
                field.append(c);
            }
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u',') {
            // A CRLF file with text appended to its lines by a line tool (awk '{print $0",role"}')
            // has "...\r,role": the CR was the old line's end, and the person meant the comma.
            continue;
        }
        if (c == u',') {
            endField();
            recordHasText = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            endRecord();
            ++line;
            recordLine = line;
        } else if (c == u'"') {
            if (!field.isEmpty() || wasQuoted) {
                return QStringLiteral("line %1: a quote in the middle of a field").arg(line);
            }
            inQuotes = true;
            recordHasText = true;
        } else {
            if (wasQuoted) {
                return QStringLiteral("line %1: text after a quoted field's closing quote")
                    .arg(line);
            }
            field.append(c);
            recordHasText = true;
        }
    }
    if (inQuotes) {
        return QStringLiteral("line %1: a quoted field is never closed").arg(recordLine);
    }
    endRecord();
    return records;
}

QString csvLine(const QStringList& fields, QStringView ending) {
    QStringList cells;
    for (const QString& field : fields) {
        const bool needsQuotes = field.contains(u',') || field.contains(u'"') ||
                                 field.contains(u'\n') || field.contains(u'\r');
        if (needsQuotes) {
            QString quoted = field;
            quoted.replace(u'"', QStringLiteral("\"\""));
            cells.append(u'"' + quoted + u'"');
        } else {
            cells.append(field);
        }
    }
    QString line = cells.join(u',');
    line.append(ending);
    return line;
}

QString neutralisedCell(const QString& text) {
    // Spreadsheets skip leading blanks and line breaks before they look for a formula, so
    // " =1+1", "\t=1+1" and "\r\n@SUM(A1)" run as formulas too; other controls are skipped with
    // them, as no reader should be trusted to stop at one.
    const auto first = std::find_if(text.begin(), text.end(), [](QChar c) {
        return !c.isSpace() && c.category() != QChar::Other_Control;
    });
    if (first != text.end() &&
        (*first == u'=' || *first == u'+' || *first == u'-' || *first == u'@')) {
        return u'\'' + text;
    }
    return text;
}

}  // namespace pairvane::site
