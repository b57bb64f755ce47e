#pragma once

// What the link benchmarks share: their clock, the minimal round trip they hold figures against,
// the timed update, and the folder on a disk where an emulator's writes are really made durable.

#include "terminal_sdk/net_term_sdk.h"
#include "tests/support/headless_view.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <variant>
#include <vector>

namespace pairvane::bench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

// The box of an update that wrote every option.
inline const QString kUpdateSucceeded = QStringLiteral("Update Tallygate Firmware Success.");

// `count` minimal round trips (READ_INFO of the SDK version) on the open link, each in ms; or why
// one failed.
std::variant<std::vector<double>, QString> timeMinimalRoundTrips(TNetTermSdk& sdk, int count);

// The window's update (disable, the role profile's writes, enable) on the open link, for `master`
// or not, its box answered at once: its time in ms, or what it logged when it did not succeed.
std::variant<double, QString> timedUpdate(TNetTermSdk& sdk, testing::HeadlessView& view,
                                          bool master);

// A fresh folder in `diskDir` (the system's temporary folder when empty) for state files, or why
// there is none.
std::variant<std::unique_ptr<QTemporaryDir>, QString> diskStateFolder(const QString& diskDir);

}  // namespace pairvane::bench
