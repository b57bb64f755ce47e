#pragma once

// The window's box seam for benchmarks: it never blocks, and it takes the time at which the first
// box is asked to show, against a clock the benchmark starts at the click.

#include "app/message_boxes.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace pairvane::bench {

class TimedMessageBoxes final : public TMessageBoxes {
public:
    explicit TimedMessageBoxes(const QElapsedTimer& clock) : clock_(clock) {}

    void show(QWidget* /*parent*/, MessageIcon /*icon*/, const QString& /*caption*/,
              const QString& text, const QString& /*informativeText*/) override {
        if (!shownAtMs) {
            shownAtMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            shownText = text;
        }
    }

    // Ready for the next click.
    void reset() {
        shownAtMs.reset();
        shownText.clear();
    }

    std::optional<double> shownAtMs;
    QString shownText;

private:
    const QElapsedTimer& clock_;
};

}  // namespace pairvane::bench
