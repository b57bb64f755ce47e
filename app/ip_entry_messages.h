#pragma once

// What the address entry tells the installer when it refuses a key or a paste. Each text says
// what was refused and why, so the installer can see that the entry did not take it. A message
// stays shown until the installer corrects the part it is about, so it may be read long after the
// key was pressed.

#include <QString>

namespace pairvane::ipEntryMessages {

// A part of four or more digits, e.g. "0127": named as typed, so a leading zero shows too.
QString tooManyDigits(const QString& part);
// A part that would pass 255, e.g. "256".
QString partOutOfRange(const QString& part);
// Anything but a digit or a dot typed into a part.
QString notADigit(const QString& typed);
// A blank after a digit: it could stand for a missing dot as well as for nothing.
QString blankInAddress();
// A dot after the fourth part.
QString noFifthPart();
// A ":" typed, or an address pasted with a port after it: the port is not the installer's to set.
QString portIsFixed();
// Pasted text that is not one address.
QString notAnAddress(const QString& pasted);

}  // namespace pairvane::ipEntryMessages
