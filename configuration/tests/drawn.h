#pragma once

// A window's drawing as one readable line per item, so a test compares what the window shows, in
// order, with a list it can print when they differ.

#include "configuration/window_steps.h"

#include <QStringList>

namespace pairvane::test {

// "clear log", "log: TEXT", "box: ICON | CAPTION | TEXT" (then " | WHY" when it has one),
// "error report: MESSAGE", "phase: N", "cursor: busy" / "cursor: restored".
QStringList drawn(const Drawing& drawing);

}  // namespace pairvane::test
