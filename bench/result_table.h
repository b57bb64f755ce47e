#pragma once

// The benchmark's figures and their verdicts, printed as one Markdown table so a run can go
// straight into the README.

#include "bench/sample_stats.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

namespace pairvane::bench {

struct Figure {
    QString name;
    QString unit;  // of the measured samples and the floor: "ms", "s", "MB", "%"
    Summary measured;
    // What the figure is held against, measured side by side in the same rounds.
    QString floorName;
    std::optional<Summary> floor;
    std::optional<Summary> ratio;  // measured / floor, round by round
    // The target: with a floor, the median ratio must stay at or under it; without one, every
    // sample must, since a time limit is broken by its worst case.
    std::optional<double> limit;
    bool strictlyUnder = false;  // "under 100 ms" rather than "at most"
};

// What one benchmark item hands back: its figures, remarks a reader needs to weigh them, and why
// it could not run, if it could not.
struct ItemResult {
    std::vector<Figure> figures;
    QStringList notes;
    QString error;
};

// A figure held round by round against a floor in the same unit; both sets the same size.
Figure pairedFigure(const QString& name, const QString& unit, const std::vector<double>& measured,
                    const QString& floorName, const std::vector<double>& floor,
                    std::optional<double> limit = std::nullopt);
// A figure on its own, with or without a limit for every sample.
Figure plainFigure(const QString& name, const QString& unit, const std::vector<double>& measured,
                   std::optional<double> limit = std::nullopt, bool strictlyUnder = false);

enum class Verdict { Met, Missed, NoTarget };

Verdict verdictOf(const Figure& figure);
QString targetText(const Figure& figure);

void printTable(QTextStream& out, const std::vector<Figure>& figures);

}  // namespace pairvane::bench
