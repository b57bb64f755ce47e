#pragma once

// The links open right now, so a stop at once can drop them all. Each terminal's steps register
// their SDK for as long as it lives; interruptAll() drops every link from any thread (the terminal
// enables itself again when its link ends), and a link registered after it is dropped at once.

#include "terminal_sdk/term_sdk.h"

#include <cstddef>

namespace pairvane::site {

class LiveLink {
public:
    explicit LiveLink(TTermSdk& sdk);  // registers `sdk` until this object goes
    ~LiveLink();
    LiveLink(const LiveLink&) = delete;
    LiveLink& operator=(const LiveLink&) = delete;

private:
    TTermSdk& sdk_;
};

// Interrupts every registered link and every one registered later. Returns how many there were.
std::size_t interruptAllLinks() noexcept;

}  // namespace pairvane::site
