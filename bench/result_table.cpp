/*
 * Turns raw samples into Figure values, judges each against its limit and prints all of them as
 * one Markdown table, one row per figure. pairedFigure builds on plainFigure and adds the floor's
 * summary and the round-by-round ratios. verdictOf and targetText both look at the ratio when
 * there is one, otherwise at the measured samples, so the target shown always matches what was
 * judged. The local helpers only format numbers, and printTable flushes once after the last row.
 */
#include "bench/result_table.h"

#include <QStringList>

#include <cmath>

namespace pairvane::bench {
namespace {

QString number(double value) {
    const double magnitude = std::abs(value);
    // The decimals shrink as the magnitude grows and are chosen by absolute value: 0.4567 prints
    // "0.457", 3.14159 "3.14", 12.34 "12.3" and 250.6 "251".
    const int decimals = magnitude < 1 ? 3 : magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0;
    return QString::number(value, 'f', decimals);
}

QString withUnit(double value, const QString& unit) {
    // A percent sign sits against its number ("12.5%"), while any other unit follows a space
    // ("12.5 ms").
    return unit == u"%" ? number(value) + unit : number(value) + u' ' + unit;
}

QString range(double from, double to) {
    return number(from) + QStringLiteral(" .. ") + number(to);
}

QString verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met:
            return QStringLiteral("met");
        case Verdict::Missed:
            return QStringLiteral("**missed**");
        case Verdict::NoTarget:
            // NoTarget leaves the switch and gets the dash below.
            break;
    }
    return QStringLiteral("-");
}

}  // namespace

Figure pairedFigure(const QString& name, const QString& unit, const std::vector<double>& measured,
                    const QString& floorName, const std::vector<double>& floor,
                    std::optional<double> limit) {
    Figure figure = plainFigure(name, unit, measured, limit);
    figure.floorName = floorName;
    figure.floor = summarize(floor);
    figure.ratio = ratios(measured, floor);
    return figure;
}

Figure plainFigure(const QString& name, const QString& unit, const std::vector<double>& measured,
                   std::optional<double> limit, bool strictlyUnder) {
    Figure figure;
    figure.name = name;
    figure.unit = unit;
    figure.measured = summarize(measured);
    figure.limit = limit;
    figure.strictlyUnder = strictlyUnder;
    return figure;
}

Verdict verdictOf(const Figure& figure) {
    // Without a limit, or with no samples at all, there is nothing to judge, so an empty figure is
    // never reported as met or missed.
    if (!figure.limit || figure.measured.count == 0) {
        return Verdict::NoTarget;
    }
    // With a floor, the median ratio is judged. Without one, the worst sample is judged: with a
    // limit of 1.5 s and samples 1.2 and 1.6, the max of 1.6 exceeds 1.5 and the verdict is
    // Missed.
    const double judged = figure.ratio ? figure.ratio->median : figure.measured.max;
    const bool met = figure.strictlyUnder ? judged < *figure.limit : judged <= *figure.limit;
    return met ? Verdict::Met : Verdict::Missed;
}

QString targetText(const Figure& figure) {
    if (!figure.limit) {
        return QStringLiteral("-");
    }
    const QString relation = figure.strictlyUnder ? QStringLiteral("< ") : QStringLiteral("<= ");
    // A ratio limit prints as a bare factor such as "<= 1.3x". A plain limit carries its unit and
    // "(max)", since the maximum is what verdictOf judges.
    return figure.ratio
               ? relation + number(*figure.limit) + u'x'
               : relation + withUnit(*figure.limit, figure.unit) + QStringLiteral(" (max)");
}

void printTable(QTextStream& out, const std::vector<Figure>& figures) {
    out << "| figure | n | median | quartiles | min .. max | against | its median | ratio: median "
           "[quartiles] | target | verdict |\n"
        << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Figure& figure : figures) {
        const Summary& m = figure.measured;
        QStringList cells{
            figure.name,
            QString::number(m.count),
            withUnit(m.median, figure.unit),
            range(m.lowerQuartile, m.upperQuartile),
            range(m.min, m.max),
            figure.floorName.isEmpty() ? QStringLiteral("-") : figure.floorName,
            figure.floor ? withUnit(figure.floor->median, figure.unit) : QStringLiteral("-"),
            figure.ratio
                ? number(figure.ratio->median) + QStringLiteral(" [") +
                      range(figure.ratio->lowerQuartile, figure.ratio->upperQuartile) + u']'
                : QStringLiteral("-"),
            targetText(figure),
            verdictText(verdictOf(figure)),
        };
        out << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
    }
    out.flush();
}

}  // namespace pairvane::bench
