#pragma once

// What the address entry tells the installer when it refuses a key or a paste. Each text says
// what was refused and why, so the installer can see that the entry did not take it.

#include <QString>

namespace pairvane::ipEntryMessages {

// A fourth digit in one part.
QString tooManyDigits();
// A part that would pass 255, e.g. "256".
QString partOutOfRange(const QString& part);
// Anything but a digit or a dot typed into a part.
QString notADigit(const QString& typed);
// A dot after the fourth part.
QString noFifthPart();
// A ":" typed, or an address pasted with a port after it: the port is not the installer's to set.
QString portIsFixed();
// Pasted text that is not one address.
QString notAnAddress(const QString& pasted);

}  // namespace pairvane::ipEntryMessages
