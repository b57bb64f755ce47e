/*
 * Builds the texts the address entry shows when it refuses a key or a paste, each translated under
 * the TIpAddressEdit context so they sit with that class's own strings. Texts that quote installer
 * input pass it through quoted() first; partOutOfRange shows its part unchanged.
 */
#include "app/ip_entry_messages.h"

#include "terminal_sdk/protocol/protocol.h"

#include <QCoreApplication>

namespace pairvane::ipEntryMessages {

namespace {

// A paste can be any amount of text; the message quotes no more than fits a line under the entry.
constexpr int kQuotedLength = 40;

QString tr(const char* text) {
    return QCoreApplication::translate("TIpAddressEdit", text);
}

QString quoted(const QString& text) {
    const QString line = text.simplified();
    // Whitespace is collapsed first. With kQuotedLength 40, a 50-character paste keeps its first
    // 39 characters plus an ellipsis, so the quote is exactly 40 characters long.
    return line.size() <= kQuotedLength ? line : line.left(kQuotedLength - 1) + QChar(0x2026);
}

}  // namespace

QString tooManyDigits(const QString& part) {
    return tr("Each part of the address has at most three digits, not %1.").arg(quoted(part));
}

QString partOutOfRange(const QString& part) {
    return tr("Each part of the address is 0 to 255; %1 is not.").arg(part);
}

QString notADigit(const QString& typed) {
    return tr("Only digits and dots go into the address, not \"%1\".").arg(quoted(typed));
}

QString blankInAddress() {
    return tr("Only digits and dots go into the address, not a blank.");
}

QString noFifthPart() {
    return tr("The address has four parts; there is none after the last.");
}

QString portIsFixed() {
    // The port number is taken from the protocol constant, not written into the text.
    return tr("The port is always %1: enter the address alone, without \":\" and a port.")
        .arg(protocol::kTerminalPort);
}

QString notAnAddress(const QString& pasted) {
    return tr("\"%1\" is not an address: it must be four numbers of 0 to 255 joined by dots.")
        .arg(quoted(pasted));
}

}  // namespace pairvane::ipEntryMessages
