#include "terminal_report.h"

#include "phase_dispatch.h"
#include "role_profile.h"

#include <array>

namespace pairvane {

namespace {

// One identity line: its label and the read that fills it.
struct IdentityRead {
    const char16_t* label;
    ComBool (*read)(TTermSdk& sdk, QString& text);
};

constexpr std::array kIdentityReads{
    IdentityRead{u"Firmware Version: ",
                 [](TTermSdk& sdk, QString& text) {
                     return sdk.ReadFirmwareVersion(kTerminalNumber, text);
                 }},
    IdentityRead{
        u"Product Name: ",
        [](TTermSdk& sdk, QString& text) { return sdk.ReadProductName(kTerminalNumber, text); }},
    IdentityRead{u"Manufacturer: ",
                 [](TTermSdk& sdk, QString& text) { return sdk.ReadVendor(text); }},
    IdentityRead{
        u"Serial Numner: ",
        [](TTermSdk& sdk, QString& text) { return sdk.ReadSerialNumber(kTerminalNumber, text); }},
    IdentityRead{u"SDK Version: ",
                 [](TTermSdk& sdk, QString& text) { return sdk.ReadSdkVersion(text); }},
};

QString optionLabel(const QString& name) {
    return (name.startsWith(u'~') ? name.mid(1) : name) + QStringLiteral(": ");
}

}  // namespace

void GetDeviceInfo(TTermSdk& sdk, TConfigurationView& view) {
    // Each line is added as soon as it is read, so that an error raised by a later read leaves
    // the earlier lines in the log.
    for (const IdentityRead& identity : kIdentityReads) {
        QString text;
        if (isTrue(identity.read(sdk, text))) {
            view.AddInfo(QString::fromUtf16(identity.label) + text);
        }
    }

    for (const QString& name : reportedOptionNames()) {
        QString value;
        // A failed read still gets its line: an empty value tells the installer it was unreadable.
        sdk.ReadOption(kTerminalNumber, name, value);
        view.AddInfo(optionLabel(name) + value);
    }
}

}  // namespace pairvane
