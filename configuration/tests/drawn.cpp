/*
 * Turns a window's drawing into one text line per item, in the drawing's order. Each item is
 * visited with a set of overloads, one per kind of item, so a test can compare the whole drawing
 * with a list of expected lines and print both when they differ.
 */
#include "configuration/tests/drawn.h"

namespace pairvane::test {

namespace {

struct Line {
    QString operator()(const ClearLog&) const { return QStringLiteral("clear log"); }
    QString operator()(const LogLine& line) const { return QStringLiteral("log: ") + line.text; }
    QString operator()(const ShowBox& box) const {
        // Any icon other than Error prints as "Information".
        QString text = QStringLiteral("box: %1 | %2 | %3")
                           .arg(box.icon == MessageIcon::Error ? QStringLiteral("Error")
                                                               : QStringLiteral("Information"),
                                box.caption, box.text);
        // The reason is appended only when present, so a box without one keeps the three-field
        // form.
        if (!box.why.isEmpty()) {
            text += QStringLiteral(" | ") + box.why;
        }
        return text;
    }
    QString operator()(const ErrorReport& report) const {
        return QStringLiteral("error report: ") + report.message;
    }
    QString operator()(const ShowPhase& phase) const {
        return QStringLiteral("phase: ") + QString::number(phase.phase);
    }
    QString operator()(const BusyCursor& cursor) const {
        return cursor.busy ? QStringLiteral("cursor: busy") : QStringLiteral("cursor: restored");
    }
};

}  // namespace

QStringList drawn(const Drawing& drawing) {
    QStringList lines;
    for (const Shown& item : drawing) {
        lines.append(std::visit(Line{}, item));
    }
    return lines;
}

}  // namespace pairvane::test
