/*
 * Builds the reads of the connect report, then turns their outcomes into a report and the report
 * into log lines. The kIdentityReads table and reportedOptionNames() drive all three functions in
 * the same order: identity reads first, then one read per reported option. reportFrom pairs
 * outcomes with reads by position alone, so any change to the table or the option list changes the
 * reads, the parsing and the lines together.
 */
#include "configuration/terminal_report.h"

#include "configuration/role_profile.h"
#include "configuration/terminal_text.h"
#include "terminal_sdk/protocol/protocol.h"

#include <array>

namespace pairvane {

namespace {

using protocol::kTerminalNumber;

// One identity line: its label, the read that fills it and where the answer is kept.
struct IdentityRead {
    const char16_t* label;
    TTermOperation::Kind read;
    int terminal;
    // A member pointer, so one loop can fill and show every identity item.
    std::optional<QString> TerminalIdentity::*item;
};

using Kind = TTermOperation::Kind;

// The order here is the order of the reads and of their outcomes; vendor and SDK version are read
// with terminal 0, the rest with kTerminalNumber.
constexpr std::array kIdentityReads{
    IdentityRead{u"Firmware Version: ", Kind::ReadFirmwareVersion, kTerminalNumber,
                 &TerminalIdentity::firmwareVersion},
    IdentityRead{u"Product Name: ", Kind::ReadProductName, kTerminalNumber,
                 &TerminalIdentity::productName},
    IdentityRead{u"Manufacturer: ", Kind::ReadVendor, 0, &TerminalIdentity::vendor},
    IdentityRead{u"Serial Numner: ", Kind::ReadSerialNumber, kTerminalNumber,
                 &TerminalIdentity::serialNumber},
    IdentityRead{u"SDK Version: ", Kind::ReadSdkVersion, 0, &TerminalIdentity::sdkVersion},
};

QString optionLabel(const QString& name) {
    // "~APBFO" gives "APBFO: ", and "Encryption" gives "Encryption: ".
    return (name.startsWith(u'~') ? name.mid(1) : name) + QStringLiteral(": ");
}

}  // namespace

std::vector<TTermOperation> reportReads() {
    std::vector<TTermOperation> reads;
    for (const IdentityRead& identity : kIdentityReads) {
        reads.push_back(TTermOperation::read(identity.read, identity.terminal));
    }
    for (const QString& name : reportedOptionNames()) {
        reads.push_back(TTermOperation::readOption(kTerminalNumber, name));
    }
    return reads;
}

TerminalReport reportFrom(const std::vector<TTermOutcome>& outcomes, std::optional<QString> error) {
    TerminalReport report;
    report.error = std::move(error);
    std::size_t i = 0;
    for (const IdentityRead& identity : kIdentityReads) {
        // A missing or failed outcome leaves the item empty, but i still advances so the option
        // outcomes stay lined up with their names.
        if (i < outcomes.size() && isTrue(outcomes[i].ok)) {
            report.identity.*identity.item = outcomes[i].text;
        }
        ++i;
    }
    for (const QString& name : reportedOptionNames()) {
        // Outcomes stop where the link broke, so the options list ends early there; a failed read
        // before that still gets an entry, with an empty value.
        if (i >= outcomes.size()) {
            break;
        }
        const TTermOutcome& read = outcomes[i++];
        const bool ok = isTrue(read.ok);
        report.options.push_back({name, ok ? read.text : QString(), ok, read.failure});
    }
    return report;
}

QStringList reportLines(const TerminalReport& report) {
    QStringList lines;
    for (const IdentityRead& identity : kIdentityReads) {
        if (const auto& text = report.identity.*identity.item) {
            // Only answered identity items get a line.
            lines.append(QString::fromUtf16(identity.label) + shownAsOneLine(*text));
        }
    }
    for (const OptionReading& option : report.options) {
        // A failed read still gets its line: an empty value tells the installer it was unreadable.
        lines.append(optionLabel(option.name) + shownAsOneLine(option.value));
    }
    return lines;
}

}  // namespace pairvane
