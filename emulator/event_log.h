#pragma once

// The emulator's event log on standard error: one line per link event and per request, each
// starting with the local time to the millisecond and the peer ("-" for the terminal itself).

#include <QString>

#include <string_view>

namespace pairvane::emulator {

void logEvent(const QString& peer, const QString& text);
void logEvent(const QString& peer, std::string_view utf8Text);

}  // namespace pairvane::emulator
