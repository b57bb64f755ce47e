#pragma once

// Median and spread of a set of timings or sizes. The machines the benchmarks run on are shared
// and noisy, so every figure is given as a median with its quartiles and extremes.

#include <vector>

namespace pairvane::bench {

struct Summary {
    int count = 0;
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
    double min = 0;
    double max = 0;
};

// Quartiles by linear interpolation between the nearest ranks. An empty set gives count 0.
Summary summarize(std::vector<double> samples);

// The median of each round's ratio measured / floor, paired by index; both sets the same size.
Summary ratios(const std::vector<double>& measured, const std::vector<double>& floor);

}  // namespace pairvane::bench
