#pragma once

// How a program under the start-up benchmark says it is on screen: once the first show of its
// window has been handled, it prints "shown vmhwm=N kB" (its peak resident memory) and quits.

namespace pairvane::bench {

// Call right after the window's show(), before the event loop runs.
void reportWhenShown();

}  // namespace pairvane::bench
