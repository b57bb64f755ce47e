#include "terminal_report.h"
#include "fake_configuration_view.h"
#include "phase_dispatch.h"
#include "scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pairvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A terminal that answers every read; cases then break what they need.
void scriptATerminal(TScriptedTermSdk& sdk) {
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, QStringLiteral(" Ver 6.60 ")});
    sdk.setAnswer(QStringLiteral("ReadProductName"), {kComTrue, QStringLiteral("DX-40")});
    sdk.setAnswer(QStringLiteral("ReadVendor"), {kComTrue, QStringLiteral("Tallygate")});
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, QStringLiteral("TG0042")});
    sdk.setAnswer(QStringLiteral("ReadSdkVersion"), {kComTrue, QStringLiteral("2.1.0")});
    const QStringList options = {
        QStringLiteral("ExtWiegandInFmt=26"),
        QStringLiteral("WiegandFmt=34"),
        QStringLiteral("~ExtWGInFunOn=0"),
        QStringLiteral("ExtWGInPulseWidth=50"),
        QStringLiteral("WGPulseInterval=900"),
        QStringLiteral("ExtWGInBitsCount=34"),
        QStringLiteral("~APBFO=0"),
        QStringLiteral("AntiPassbackOn=0"),
        QStringLiteral("~ACWiegand=1"),
        QStringLiteral("WiegandID=7"),
    };
    for (const QString& option : options) {
        const QStringList nameValue = option.split(u'=');
        sdk.setOptionAnswer(QStringLiteral("ReadOption"), nameValue[0], {kComTrue, nameValue[1]});
    }
}

const QStringList kFullReport = {
    QStringLiteral("Connected to 127.0.0.2"),
    QStringLiteral("Firmware Version:  Ver 6.60 "),
    QStringLiteral("Product Name: DX-40"),
    QStringLiteral("Manufacturer: Tallygate"),
    QStringLiteral("Serial Numner: TG0042"),
    QStringLiteral("SDK Version: 2.1.0"),
    QStringLiteral("ExtWiegandInFmt: 26"),
    QStringLiteral("WiegandFmt: 34"),
    QStringLiteral("ExtWGInFunOn: 0"),
    QStringLiteral("ExtWGInPulseWidth: 50"),
    QStringLiteral("WGPulseInterval: 900"),
    QStringLiteral("ExtWGInBitsCount: 34"),
    QStringLiteral("APBFO: 0"),
    QStringLiteral("AntiPassbackOn: 0"),
    QStringLiteral("ACWiegand: 1"),
    QStringLiteral("WiegandID: 7"),
};

QStringList without(QStringList lines, const QStringList& dropped) {
    for (const QString& line : dropped) {
        lines.removeOne(line);
    }
    return lines;
}

QStringList replaced(QStringList lines, const QString& from, const QString& to) {
    lines.replace(lines.indexOf(from), to);
    return lines;
}

struct ReportCase {
    const char* name;
    std::function<void(TScriptedTermSdk&)> breakTerminal;
    QStringList expected;
    friend void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, FollowsTheConnectLine) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    GetParam().breakTerminal(sdk);
    FakeConfigurationView view(&sdk);

    btnUpdateClick(sdk, view);

    EXPECT_THAT(view.log, ElementsAreArray(GetParam().expected));
    EXPECT_TRUE(view.boxes.empty());
}

const QString kFailedRead = QString();

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        ReportCase{"AllReadsSucceed", [](TScriptedTermSdk&) {}, kFullReport},
        ReportCase{
            "IdentityReadsAnswerOne",
            [](TScriptedTermSdk& sdk) {
                sdk.setAnswer(QStringLiteral("ReadVendor"), {1, QStringLiteral("Tallygate")});
                sdk.setAnswer(QStringLiteral("ReadSdkVersion"), {1, QStringLiteral("2.1.0")});
            },
            kFullReport},
        ReportCase{"SomeIdentityReadsFail",
                   [](TScriptedTermSdk& sdk) {
                       sdk.setAnswer(QStringLiteral("ReadProductName"), {kComFalse, kFailedRead});
                       sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComFalse, kFailedRead});
                   },
                   without(kFullReport, {QStringLiteral("Product Name: DX-40"),
                                         QStringLiteral("Serial Numner: TG0042")})},
        ReportCase{"NoIdentityReadSucceeds",
                   [](TScriptedTermSdk& sdk) {
                       for (const char* read :
                            {"ReadFirmwareVersion", "ReadProductName", "ReadVendor",
                             "ReadSerialNumber", "ReadSdkVersion"}) {
                           sdk.setAnswer(QString::fromLatin1(read), {kComFalse, kFailedRead});
                       }
                   },
                   QStringList{kFullReport.first()} + kFullReport.mid(6)},
        ReportCase{"AnOptionReadFails",
                   [](TScriptedTermSdk& sdk) {
                       sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("~APBFO"),
                                           {kComFalse, kFailedRead});
                   },
                   replaced(kFullReport, QStringLiteral("APBFO: 0"), QStringLiteral("APBFO: "))},
        ReportCase{"UnicodeTextsStayAsTheyAre",
                   [](TScriptedTermSdk& sdk) {
                       sdk.setAnswer(QStringLiteral("ReadProductName"),
                                     {kComTrue, QStringLiteral(u"Tür Ост")});
                   },
                   replaced(kFullReport, QStringLiteral("Product Name: DX-40"),
                            QStringLiteral(u"Product Name: Tür Ост"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportReads, AskTerminalOneForTheTenProfileOptionsButNotEncryption) {
    TScriptedTermSdk sdk;
    FakeConfigurationView view(&sdk);

    GetDeviceInfo(sdk, view);

    EXPECT_THAT(sdk.calls(),
                ElementsAre("ReadFirmwareVersion(1)", "ReadProductName(1)", "ReadVendor()",
                            "ReadSerialNumber(1)", "ReadSdkVersion()",
                            "ReadOption(1, ExtWiegandInFmt)", "ReadOption(1, WiegandFmt)",
                            "ReadOption(1, ~ExtWGInFunOn)", "ReadOption(1, ExtWGInPulseWidth)",
                            "ReadOption(1, WGPulseInterval)", "ReadOption(1, ExtWGInBitsCount)",
                            "ReadOption(1, ~APBFO)", "ReadOption(1, AntiPassbackOn)",
                            "ReadOption(1, ~ACWiegand)", "ReadOption(1, WiegandID)"));
}

TEST(ReportReads, AnErrorEndsTheReportAndKeepsTheLinesAlreadyAdded) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    sdk.raiseAtCall(3, QStringLiteral("127.0.0.2: no reply within 5 s"));
    FakeConfigurationView view(&sdk);

    try {
        GetDeviceInfo(sdk, view);
        FAIL() << "the read's error was swallowed";
    } catch (const TTermSdkError& error) {
        EXPECT_STREQ(error.what(), "127.0.0.2: no reply within 5 s");
    }

    EXPECT_THAT(view.log, ElementsAre("Firmware Version:  Ver 6.60 ", "Product Name: DX-40"));
    EXPECT_EQ(sdk.calls().size(), 3);
}

}  // namespace
}  // namespace pairvane::test
