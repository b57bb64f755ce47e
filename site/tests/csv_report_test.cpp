// CSV both ways, and the reports: texts from terminals never reach a spreadsheet as formulas, and
// a report read back yields exactly its failed terminals.

#include "site/csv.h"
#include "site/site_report.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pairvane::site {

using namespace Qt::StringLiterals;

namespace {

// csvLine quotes only the fields that hold a comma, a quote or a line break. It doubles each quote
// inside, leaves the empty last field bare and ends the record with CRLF. Reading two copies back
// checks the round trip: each record gets all five fields again, the embedded LF included.
TEST(Csv, WritesQuotesOnlyWhereNeededAndReadsThemBack) {
    const QStringList fields{u"plain"_s, u"a,b"_s, u"say \"hi\""_s, u"two\nlines"_s, u""_s};
    const QString line = csvLine(fields);
    EXPECT_EQ(line, QStringLiteral("plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n"));
    const auto read = readCsv(line + line);
    ASSERT_TRUE(std::holds_alternative<std::vector<CsvRecord>>(read));
    const auto& records = std::get<std::vector<CsvRecord>>(read);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, fields);
    EXPECT_EQ(records[1].line, 3);
}

// Text given to neutralisedCell and the cell it must return, both as UTF-8 bytes turned into
// QString by fromUtf8, so a multibyte sequence becomes a single character.
struct CellCase {
    const char* text;
    const char* cell;
};

class Neutralising : public ::testing::TestWithParam<CellCase> {};

// Some texts start with =, +, - or @ as their first character that is not a blank, TAB, line break
// or other space or control character. Those get one apostrophe before the whole text, and the
// leading characters are kept. A sign further in, an empty text or blanks alone stay as they are.
TEST_P(Neutralising, PutsAnApostropheBeforeALeadingFormulaSign) {
    EXPECT_EQ(neutralisedCell(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().cell));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Neutralising,
    ::testing::Values(CellCase{"=1+1", "'=1+1"}, CellCase{"+SUM(A1)", "'+SUM(A1)"},
                      CellCase{"-2", "'-2"}, CellCase{"@cmd", "'@cmd"},
                      CellCase{"PVE-0001=x", "PVE-0001=x"}, CellCase{"", ""},
                      CellCase{"   ", "   "},
                      // Blanks, TABs and line breaks before the sign: a
                      // spreadsheet skips them and still runs the formula.
                      CellCase{" =1", "' =1"}, CellCase{"\t=1", "'\t=1"}, CellCase{"\r=1", "'\r=1"},
                      CellCase{"\n-2", "'\n-2"}, CellCase{"\r\n@cmd", "'\r\n@cmd"},
                      CellCase{" \t+SUM(A1)", "' \t+SUM(A1)"},
                      CellCase{"\xC2\xA0=1", "'\xC2\xA0=1"}, CellCase{"\x01=1", "'\x01=1"},
                      CellCase{" PVE =1", " PVE =1"}));

// Only the address column escapes neutralising, so the serial number and the reason gain an
// apostrophe. The written column joins the change's three texts as WiegandID: @0 -> 1, so @0 is
// not at the start and stays as it is. Outcome Refused prints as refused by terminal.
TEST(Report, CsvNeutralisesEveryTerminalTextButTheAddress) {
    const std::vector<TerminalResult> results{
        {QStringLiteral("127.10.0.2"),
         QStringLiteral("=HYPERLINK(\"x\")"),
         TerminalStatus::Refused,
         {{QStringLiteral("WiegandID"), QStringLiteral("@0"), QStringLiteral("1")}},
         QStringLiteral("+answered REJECTED")}};
    const auto read = readCsv(QString::fromUtf8(reportCsv(results)));
    ASSERT_TRUE(std::holds_alternative<std::vector<CsvRecord>>(read));
    const auto& records = std::get<std::vector<CsvRecord>>(read);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, (QStringList{u"address"_s, u"serial_number"_s, u"outcome"_s,
                                              u"written"_s, u"reason"_s}));
    EXPECT_EQ(records[1].fields,
              (QStringList{u"127.10.0.2"_s, u"'=HYPERLINK(\"x\")"_s, u"refused by terminal"_s,
                           u"WiegandID: @0 -> 1"_s, u"'+answered REJECTED"_s}));
}

class ReportFormats : public ::testing::TestWithParam<const char*> {};

// Eight terminals, one per outcome, on hosts .1 to .8 in the order of outcomes. failedAddresses
// must return .3 to .8, so Done and Unchanged are the only outcomes not counted as failed, in JSON
// and CSV alike.
TEST_P(ReportFormats, ReadBackGiveOnlyTheFailedAddresses) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.") + QLatin1String(GetParam()));
    std::vector<TerminalResult> results;
    const TerminalStatus outcomes[] = {TerminalStatus::Done,         TerminalStatus::Unchanged,
                                       TerminalStatus::VerifyFailed, TerminalStatus::Unreachable,
                                       TerminalStatus::Busy,         TerminalStatus::Refused,
                                       TerminalStatus::LinkError,    TerminalStatus::Stopped};
    int host = 1;
    for (const TerminalStatus outcome : outcomes) {
        results.push_back({QStringLiteral("127.10.0.%1").arg(host++), {}, outcome, {}, {}});
    }
    ASSERT_EQ(writeReport(path, results), std::nullopt);
    const auto failed = failedAddresses(path);
    // failedAddresses puts its error text in the QString alternative, and it is printed if the set
    // is not there.
    ASSERT_TRUE(std::holds_alternative<std::set<QString>>(failed))
        << std::get<QString>(failed).toStdString();
    EXPECT_EQ(std::get<std::set<QString>>(failed),
              (std::set<QString>{u"127.10.0.3"_s, u"127.10.0.4"_s, u"127.10.0.5"_s, u"127.10.0.6"_s,
                                 u"127.10.0.7"_s, u"127.10.0.8"_s}));
}

INSTANTIATE_TEST_SUITE_P(Both, ReportFormats, ::testing::Values("json", "csv"));

// A .txt report name gets an error back from writeReport. A JSON file not shaped as a report, here
// an object with only rows, gets an error from failedAddresses rather than an empty set.
TEST(Report, AnythingButJsonOrCsvIsRefused) {
    QTemporaryDir dir;
    EXPECT_TRUE(writeReport(dir.filePath(QStringLiteral("report.txt")), {}).has_value());
    QFile other(dir.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("{\"rows\": []}");
    other.close();
    EXPECT_TRUE(std::holds_alternative<QString>(failedAddresses(other.fileName())));
}

}  // namespace
}  // namespace pairvane::site
