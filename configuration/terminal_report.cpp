#include "terminal_report.h"

#include "phase_dispatch.h"
#include "role_profile.h"
#include "terminal_text.h"

#include <array>

namespace pairvane {

namespace {

// One identity line: its label, the read that fills it and where the answer is kept.
struct IdentityRead {
    const char16_t* label;
    ComBool (*read)(TTermSdk& sdk, QString& text);
    std::optional<QString> TerminalIdentity::*item;
};

constexpr std::array kIdentityReads{
    IdentityRead{
        u"Firmware Version: ",
        [](TTermSdk& sdk, QString& text) { return sdk.ReadFirmwareVersion(kTerminalNumber, text); },
        &TerminalIdentity::firmwareVersion},
    IdentityRead{
        u"Product Name: ",
        [](TTermSdk& sdk, QString& text) { return sdk.ReadProductName(kTerminalNumber, text); },
        &TerminalIdentity::productName},
    IdentityRead{u"Manufacturer: ",
                 [](TTermSdk& sdk, QString& text) { return sdk.ReadVendor(text); },
                 &TerminalIdentity::vendor},
    IdentityRead{
        u"Serial Numner: ",
        [](TTermSdk& sdk, QString& text) { return sdk.ReadSerialNumber(kTerminalNumber, text); },
        &TerminalIdentity::serialNumber},
    IdentityRead{u"SDK Version: ",
                 [](TTermSdk& sdk, QString& text) { return sdk.ReadSdkVersion(text); },
                 &TerminalIdentity::sdkVersion},
};

QString optionLabel(const QString& name) {
    return (name.startsWith(u'~') ? name.mid(1) : name) + QStringLiteral(": ");
}

}  // namespace

TerminalReport readTerminalReport(TTermSdk& sdk) {
    TerminalReport report;
    try {
        for (const IdentityRead& identity : kIdentityReads) {
            QString text;
            if (isTrue(identity.read(sdk, text))) {
                report.identity.*identity.item = text;
            }
        }
        for (const QString& name : reportedOptionNames()) {
            OptionReading reading{name, {}, false, {}};
            reading.ok = isTrue(sdk.ReadOption(kTerminalNumber, name, reading.value));
            if (!reading.ok) {
                reading.failure = sdk.lastFailure();
            }
            report.options.push_back(std::move(reading));
        }
    } catch (const TTermSdkError& error) {
        report.error = QString::fromUtf8(error.what());
    }
    return report;
}

QStringList reportLines(const TerminalReport& report) {
    QStringList lines;
    for (const IdentityRead& identity : kIdentityReads) {
        if (const auto& text = report.identity.*identity.item) {
            lines.append(QString::fromUtf16(identity.label) + shownAsOneLine(*text));
        }
    }
    for (const OptionReading& option : report.options) {
        // A failed read still gets its line: an empty value tells the installer it was unreadable.
        lines.append(optionLabel(option.name) + shownAsOneLine(option.value));
    }
    return lines;
}

void GetDeviceInfo(TTermSdk& sdk, TConfigurationView& view) {
    const TerminalReport report = readTerminalReport(sdk);
    for (const QString& line : reportLines(report)) {
        view.AddInfo(line);
    }
    if (report.error) {
        throw TTermSdkError(report.error->toStdString());
    }
}

}  // namespace pairvane
