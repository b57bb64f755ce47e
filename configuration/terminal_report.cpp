#include "terminal_report.h"

#include "phase_dispatch.h"

#include <array>

namespace pairvane {

namespace {

void addIdentityLine(TConfigurationView& view, const QString& label, ComBool ok,
                     const QString& text) {
    if (isTrue(ok)) {
        view.AddInfo(label + text);
    }
}

// The options the role profile sets, less "Encryption", which the report leaves out.
constexpr std::array kReportedOptions{
    u"ExtWiegandInFmt",  u"WiegandFmt", u"~ExtWGInFunOn",  u"ExtWGInPulseWidth", u"WGPulseInterval",
    u"ExtWGInBitsCount", u"~APBFO",     u"AntiPassbackOn", u"~ACWiegand",        u"WiegandID",
};

QString optionLabel(const QString& name) {
    return (name.startsWith(u'~') ? name.mid(1) : name) + QStringLiteral(": ");
}

}  // namespace

void GetDeviceInfo(TTermSdk& sdk, TConfigurationView& view) {
    // Each read gets a text of its own and each line is added as soon as it is read, so that an
    // error raised by a later read leaves the earlier lines in the log.
    {
        QString text;
        const ComBool ok = sdk.ReadFirmwareVersion(kTerminalNumber, text);
        addIdentityLine(view, QStringLiteral("Firmware Version: "), ok, text);
    }
    {
        QString text;
        const ComBool ok = sdk.ReadProductName(kTerminalNumber, text);
        addIdentityLine(view, QStringLiteral("Product Name: "), ok, text);
    }
    {
        QString text;
        const ComBool ok = sdk.ReadVendor(text);
        addIdentityLine(view, QStringLiteral("Manufacturer: "), ok, text);
    }
    {
        QString text;
        const ComBool ok = sdk.ReadSerialNumber(kTerminalNumber, text);
        addIdentityLine(view, QStringLiteral("Serial Numner: "), ok, text);
    }
    {
        QString text;
        const ComBool ok = sdk.ReadSdkVersion(text);
        addIdentityLine(view, QStringLiteral("SDK Version: "), ok, text);
    }

    for (const char16_t* option : kReportedOptions) {
        const QString name = QString::fromUtf16(option);
        QString value;
        // A failed read still gets its line: an empty value tells the installer it was unreadable.
        sdk.ReadOption(kTerminalNumber, name, value);
        view.AddInfo(optionLabel(name) + value);
    }
}

}  // namespace pairvane
