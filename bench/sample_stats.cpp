/*
 * Reduces a set of samples to its median, quartiles and extremes after sorting a copy. ratios
 * pairs two series by index and summarizes their quotients the same way.
 */
#include "bench/sample_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pairvane::bench {
namespace {

double quantile(const std::vector<double>& sorted, double q) {
    // The rank is interpolated between neighbours: with four sorted samples and q = 0.25, rank is
    // 0.75, so the result is s[0] + 0.75·(s[1] − s[0]). The set must not be empty, which summarize
    // checks before calling.
    const double rank = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = rank - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

}  // namespace

Summary summarize(std::vector<double> samples) {
    if (samples.empty()) {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    return {
        .count = static_cast<int>(samples.size()),
        .median = quantile(samples, 0.5),
        .lowerQuartile = quantile(samples, 0.25),
        .upperQuartile = quantile(samples, 0.75),
        .min = samples.front(),
        .max = samples.back(),
    };
}

Summary ratios(const std::vector<double>& measured, const std::vector<double>& floor) {
    std::vector<double> paired;
    const std::size_t n = std::min(measured.size(), floor.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A round whose floor is zero or negative is dropped, and samples past the shorter set are
        // not used, so the ratio count can be below the round count.
        if (floor[i] > 0) {
            paired.push_back(measured[i] / floor[i]);
        }
    }
    return summarize(std::move(paired));
}

}  // namespace pairvane::bench
