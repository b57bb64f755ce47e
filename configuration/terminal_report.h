#pragma once

// The report after a connect: who the terminal is and the current values of the options the role
// profile sets. Reading it and showing it are apart, so the reading runs on any thread and on
// many terminals at once, and the window decides how to show it.

#include "terminal_sdk/term_sdk.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pairvane {

// Each item is there only when the terminal answered its read.
struct TerminalIdentity {
    std::optional<QString> firmwareVersion;
    std::optional<QString> productName;
    std::optional<QString> vendor;
    std::optional<QString> serialNumber;
    std::optional<QString> sdkVersion;
};

struct OptionReading {
    QString name;     // as read, e.g. "~APBFO"
    QString value;    // empty when the read failed
    bool ok = false;  // the terminal answered the read
    QString failure;  // why it did not, from the link
};

struct TerminalReport {
    TerminalIdentity identity;
    // The options read, in the order of the role profile; fewer than all when the link broke.
    std::vector<OptionReading> options;
    // The link broke with this message: reads after it were not made.
    std::optional<QString> error;
};

// The report's reads in their order: the identity, then every reported option (the profile's, less
// "Encryption"). They go in one flight, right behind the opening when connecting.
std::vector<TTermOperation> reportReads();

// The report from the outcomes of reportReads(), in order; fewer than all when the link broke with
// `error`.
TerminalReport reportFrom(const std::vector<TTermOutcome>& outcomes, std::optional<QString> error);

// The report's log lines: "Firmware Version: " + text for each identity item answered, then
// "LABEL: " + value for each option read (the label is the name without its leading "~").
// Terminal texts are shown escaped, so each read makes exactly one line.
QStringList reportLines(const TerminalReport& report);

}  // namespace pairvane
