// The report after a connect, read on the scripted SDK double through the window's connect step.

#include "configuration/terminal_report.h"
#include "configuration/window_steps.h"
#include "terminal_sdk/scripted_term_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pairvane::test {

using namespace Qt::StringLiterals;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A terminal that answers every read; cases then break what they need.
void scriptATerminal(TScriptedTermSdk& sdk) {
    // The firmware text keeps its leading and trailing spaces, and kFullReport expects them
    // unchanged after "Firmware Version: ", so the report does not trim what the terminal sends.
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, QStringLiteral(" Ver 6.60 ")});
    sdk.setAnswer(QStringLiteral("ReadProductName"), {kComTrue, QStringLiteral("DX-40")});
    sdk.setAnswer(QStringLiteral("ReadVendor"), {kComTrue, QStringLiteral("Tallygate")});
    sdk.setAnswer(QStringLiteral("ReadSerialNumber"), {kComTrue, QStringLiteral("TG0042")});
    sdk.setAnswer(QStringLiteral("ReadSdkVersion"), {kComTrue, QStringLiteral("2.1.0")});
    // Option names are read as written, with any "~" prefix; kFullReport shows that prefix dropped
    // from the displayed line ("APBFO: 0"), while report.options keeps it ("~APBFO").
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
        // Each entry holds exactly one '=', so the split yields the name at index 0 and the value
        // at index 1.
        const QStringList nameValue = option.split(u'=');
        sdk.setOptionAnswer(QStringLiteral("ReadOption"), nameValue[0], {kComTrue, nameValue[1]});
    }
}

// Lines in the order the window logs them: the connect line, five identity lines, then the ten
// option lines in read order.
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

// Only the host is given here; the port seen in OpenNetworkLink's recorded call comes from
// connectAndReport.
const QString kAddress = QStringLiteral("127.0.0.2");

// The report as the window shows it after a connect: its log lines, and whether any box came.
struct ConnectShown {
    // Only LogLine texts, in the order shown.
    QStringList log;
    // True once any ShowBox or ErrorReport appears; the OR keeps it true for later items.
    bool box = false;
};

ConnectShown connectAndShow(TScriptedTermSdk& sdk) {
    ConnectShown shown;
    // Runs the full connect-and-read, then passes the result through the window's connect step,
    // which turns it into the items the user would see.
    for (const Shown& item : connectFinished(kAddress, connectAndReport(sdk, kAddress))) {
        if (const auto* line = std::get_if<LogLine>(&item)) {
            shown.log.append(line->text);
        }
        shown.box = shown.box || std::holds_alternative<ShowBox>(item) ||
                    std::holds_alternative<ErrorReport>(item);
    }
    return shown;
}

// The report read on an open link, as connectAndReport() gives it.
TerminalReport readReport(TScriptedTermSdk& sdk) {
    // EXPECT rather than ASSERT, so a failed open is reported but the report is still returned and
    // checked.
    const ConnectResult result = connectAndReport(sdk, kAddress);
    EXPECT_TRUE(result.opened);
    return result.report;
}

// Removes the first occurrence of each dropped line; a line that is not present leaves the list as
// it is.
QStringList without(QStringList lines, const QStringList& dropped) {
    for (const QString& line : dropped) {
        lines.removeOne(line);
    }
    return lines;
}

// Swaps the first line equal to from for to, keeping its position in the list.
QStringList replaced(QStringList lines, const QString& from, const QString& to) {
    lines.replace(lines.indexOf(from), to);
    return lines;
}

struct ReportCase {
    const char* name;
    // Runs after scriptATerminal, so its answers replace the ones already set for the same read.
    std::function<void(TScriptedTermSdk&)> breakTerminal;
    QStringList expected;
    // Lets gtest print a failing case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, FollowsTheConnectLine) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The order matters: scripting after breaking would restore the full answers.
    GetParam().breakTerminal(sdk);

    const ConnectShown shown = connectAndShow(sdk);

    EXPECT_THAT(shown.log, ElementsAreArray(GetParam().expected));
    // No case here, even with every identity read failing, may raise a box; failed reads only
    // change the log.
    EXPECT_FALSE(shown.box);
}

const QString kFailedRead = QString();

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        ReportCase{"AllReadsSucceed", [](TScriptedTermSdk&) {}, kFullReport},
        ReportCase{
            "IdentityReadsAnswerOne",
            [](TScriptedTermSdk& sdk) {
                // A status of 1 rather than kComTrue still gives the full report, so both count as
                // success for these identity reads.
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
                       // Every identity read fails, so only the connect line and the ten option
                       // lines remain: first() plus mid(6), which skips indices 1 to 5.
                       for (const char* read :
                            {"ReadFirmwareVersion", "ReadProductName", "ReadVendor",
                             "ReadSerialNumber", "ReadSdkVersion"}) {
                           sdk.setAnswer(QString::fromLatin1(read), {kComFalse, kFailedRead});
                       }
                   },
                   QStringList{kFullReport.first()} + kFullReport.mid(6)},
        ReportCase{"AnOptionReadFails",
                   [](TScriptedTermSdk& sdk) {
                       // A failed option read keeps its line, with no value after the colon,
                       // unlike a failed identity read, whose line is dropped.
                       sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("~APBFO"),
                                           {kComFalse, kFailedRead});
                   },
                   replaced(kFullReport, QStringLiteral("APBFO: 0"), QStringLiteral("APBFO: "))},
        ReportCase{"UnicodeTextsStayAsTheyAre",
                   [](TScriptedTermSdk& sdk) {
                       // Non-ASCII text in a read passes through to the log unescaped.
                       sdk.setAnswer(QStringLiteral("ReadProductName"),
                                     {kComTrue, QStringLiteral(u"Tür Ост")});
                   },
                   replaced(kFullReport, QStringLiteral("Product Name: DX-40"),
                            QStringLiteral(u"Product Name: Tür Ост"))}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal is left unscripted; the calls are still recorded, and ElementsAre requires this
// exact list and order, so any extra read, such as one for encryption, fails the test.
TEST(ReportReads, AskTerminalOneForTheTenProfileOptionsButNotEncryption) {
    TScriptedTermSdk sdk;

    readReport(sdk);

    EXPECT_THAT(
        sdk.calls(),
        ElementsAre(u"OpenNetworkLink(127.0.0.2, 4370)"_s, u"ReadFirmwareVersion(1)"_s,
                    u"ReadProductName(1)"_s, u"ReadVendor()"_s, u"ReadSerialNumber(1)"_s,
                    u"ReadSdkVersion()"_s, u"ReadOption(1, ExtWiegandInFmt)"_s,
                    u"ReadOption(1, WiegandFmt)"_s, u"ReadOption(1, ~ExtWGInFunOn)"_s,
                    u"ReadOption(1, ExtWGInPulseWidth)"_s, u"ReadOption(1, WGPulseInterval)"_s,
                    u"ReadOption(1, ExtWGInBitsCount)"_s, u"ReadOption(1, ~APBFO)"_s,
                    u"ReadOption(1, AntiPassbackOn)"_s, u"ReadOption(1, ~ACWiegand)"_s,
                    u"ReadOption(1, WiegandID)"_s));
}

TEST(ReportReads, AnErrorEndsTheReportAndKeepsTheLinesAlreadyRead) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The opening, then the firmware version and the product name; the vendor's read breaks.
    sdk.raiseAtCall(4, QStringLiteral("127.0.0.2: no reply within 5 s"));

    const TerminalReport report = readReport(sdk);

    // The raised message becomes the report's error exactly as given.
    EXPECT_EQ(report.error, QStringLiteral("127.0.0.2: no reply within 5 s"));
    // reportLines() holds no connect line; only the two reads made before the break appear.
    EXPECT_THAT(reportLines(report),
                ElementsAre(u"Firmware Version:  Ver 6.60 "_s, u"Product Name: DX-40"_s));
    // Four calls, the raising one included, so nothing is read after the error.
    EXPECT_EQ(sdk.calls().size(), 4);
}

// A text from the terminal is shown, never obeyed: whatever control characters it holds, one read
// adds exactly one log line, with those characters escaped.
struct ForgedText {
    const char* name;
    // The text the terminal returns for the firmware read.
    QString firmware;
    // The expected log line, as UTF-8, hence QString::fromUtf8 below.
    const char* line;
    friend void PrintTo(const ForgedText& c, std::ostream* out) { *out << c.name; }
};

const ForgedText kForgedTexts[] = {
    {"LineBreak", QStringLiteral("6.60\nUpdate Tallygate Firmware Success."),
     "Firmware Version: 6.60\\x0AUpdate Tallygate Firmware Success."},
    {"CarriageReturnAndTab", QStringLiteral("6.60\r\t!"), "Firmware Version: 6.60\\x0D\\x09!"},
    {"OtherC0AndC1", QStringLiteral("a") + QChar(0x1B) + QStringLiteral("b") + QChar(0x85),
     "Firmware Version: a\\x1Bb\\x85"},
    {"LineAndParagraphSeparators", QStringLiteral("a") + QChar(0x2028) + QChar(0x2029),
     "Firmware Version: a\\u{2028}\\u{2029}"},
    {"BidiOverride", QStringLiteral("a") + QChar(0x202E) + QStringLiteral("cba"),
     "Firmware Version: a\\u{202E}cba"},
    {"PlainText", QStringLiteral(" Ver 6.60 \u00e9"), "Firmware Version:  Ver 6.60 \u00e9"},
};

class ForgedReport : public ::testing::TestWithParam<ForgedText> {};

TEST_P(ForgedReport, AddsOneEscapedLinePerRead) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The same text is put into one identity read and one option read, so both paths must escape
    // it.
    sdk.setAnswer(QStringLiteral("ReadFirmwareVersion"), {kComTrue, GetParam().firmware});
    sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("WiegandID"),
                        {kComTrue, GetParam().firmware});

    const QStringList log = connectAndShow(sdk).log;

    // "Connected to", five identity lines and ten option lines.
    ASSERT_EQ(log.size(), 16);
    // Index 1 is the firmware line, right after "Connected to".
    EXPECT_EQ(log[1], QString::fromUtf8(GetParam().line));
    // The WiegandID line is built from the escaped firmware line by dropping its 18-character
    // "Firmware Version: " prefix, e.g. LineBreak gives "WiegandID: 6.60\x0AUpdate Tallygate
    // Firmware Success.".
    EXPECT_EQ(
        log.last(),
        QStringLiteral("WiegandID: ") +
            QString::fromUtf8(GetParam().line).mid(QStringLiteral("Firmware Version: ").size()));
}

INSTANTIATE_TEST_SUITE_P(Texts, ForgedReport, ::testing::ValuesIn(kForgedTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportValue, HoldsEachAnsweredItemAndEachReadingWithItsOutcome) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The third field is a failure text; for this identity read the shown outcome is only that
    // vendor is empty.
    sdk.setAnswer(QStringLiteral("ReadVendor"), {kComFalse, {}, QStringLiteral("NOT_FOUND")});
    // For an option the failure text is kept in report.options, checked below at index 6.
    sdk.setOptionAnswer(QStringLiteral("ReadOption"), QStringLiteral("~APBFO"),
                        {kComFalse, {}, QStringLiteral("REJECTED: locked")});

    const TerminalReport report = readReport(sdk);

    EXPECT_EQ(report.identity.firmwareVersion, QStringLiteral(" Ver 6.60 "));
    EXPECT_EQ(report.identity.vendor, std::nullopt);
    EXPECT_EQ(report.identity.sdkVersion, QStringLiteral("2.1.0"));
    ASSERT_EQ(report.options.size(), 10u);
    EXPECT_EQ(report.options[0].name, QStringLiteral("ExtWiegandInFmt"));
    EXPECT_TRUE(report.options[0].ok);
    EXPECT_EQ(report.options[0].value, QStringLiteral("26"));
    EXPECT_EQ(report.options[6].name, QStringLiteral("~APBFO"));
    EXPECT_FALSE(report.options[6].ok);
    EXPECT_EQ(report.options[6].failure, QStringLiteral("REJECTED: locked"));
    EXPECT_EQ(report.error, std::nullopt);
    // Five identity lines plus ten option lines is 15; the failed vendor drops one, giving 14,
    // while the failed option still keeps its line.
    EXPECT_EQ(reportLines(report).size(), 14);
}

TEST(ReportValue, CarriesTheReadsMadeBeforeTheLinkBroke) {
    TScriptedTermSdk sdk;
    scriptATerminal(sdk);
    // The opening and five identity reads, then the third option read breaks.
    sdk.raiseAtCall(9, QStringLiteral("Terminal 127.0.0.2: no reply to READ_OPTION"));

    const TerminalReport report = readReport(sdk);

    ASSERT_TRUE(report.error.has_value());
    EXPECT_EQ(*report.error, QStringLiteral("Terminal 127.0.0.2: no reply to READ_OPTION"));
    // Only the two options read before the break are kept.
    EXPECT_EQ(report.options.size(), 2u);
    // Five identity lines plus two option lines.
    EXPECT_EQ(reportLines(report).size(), 7);
    EXPECT_EQ(sdk.calls().size(), 9);
}

}  // namespace
}  // namespace pairvane::test
