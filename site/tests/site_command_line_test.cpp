// The program's command line, run for real: --help per command, and every unusable command line
// refused with status 3 and its reason before any terminal is dialled.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace pairvane::site {
namespace {

struct CommandLine {
    std::string name;
    QStringList args;
    int status;
    const char* stdoutHas;  // empty: nothing asked
    const char* stderrHas;
};

void PrintTo(const CommandLine& row, std::ostream* os) {
    *os << row.name;
}

class SiteCommandLines : public ::testing::TestWithParam<CommandLine> {};

TEST_P(SiteCommandLines, EndWithTheirStatusAndSayWhy) {
    QTemporaryDir dir;
    QProcess site;
    site.setWorkingDirectory(dir.path());
    site.start(QStringLiteral(PAIRVANE_SITE_PATH), GetParam().args);
    ASSERT_TRUE(site.waitForFinished(20000));
    const QString out = QString::fromUtf8(site.readAllStandardOutput());
    const QString err = QString::fromUtf8(site.readAllStandardError());
    EXPECT_EQ(site.exitCode(), GetParam().status) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String(GetParam().stdoutHas))) << out.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(GetParam().stderrHas))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteCommandLines,
    ::testing::Values(
        CommandLine{"Overview", {"--help"}, 0, "Commands:", ""},
        CommandLine{"NoCommand", {}, 3, "", "Usage: pairvane-site COMMAND"},
        CommandLine{"UnknownCommand", {"deploy"}, 3, "", "unknown command \"deploy\""},
        CommandLine{"DiscoverHelp",
                    {"discover", "--help"},
                    0,
                    "Usage: pairvane-site discover RANGE... [--out FILE.csv]",
                    ""},
        CommandLine{"PlanHelp", {"plan", "-h"}, 0, "--only-failed <REPORT>", ""},
        CommandLine{"ApplyHelp", {"apply", "--help"}, 0, "--restart-wait <S>", ""},
        CommandLine{
            "RestoreHelp", {"restore", "--help"}, 0, "Usage: pairvane-site restore BACKUP", ""},
        CommandLine{
            "AllIsApplyOnly", {"restore", "b.json", "--all"}, 3, "", "Unknown option 'all'"},
        CommandLine{"TooManyAddresses",
                    {"discover", "127.10.0.0/20", "127.11.0.0/31"},
                    3,
                    "",
                    "4098 addresses in all, more than the 4096 allowed"},
        CommandLine{"BadRange",
                    {"discover", "127.10.0.0/33"},
                    3,
                    "",
                    "range \"127.10.0.0/33\": the prefix length is not a number from 0 to 32"},
        CommandLine{"NoRange", {"discover"}, 3, "", "usage: pairvane-site discover"},
        CommandLine{"JobsZero",
                    {"plan", "site.csv", "--jobs", "0"},
                    3,
                    "",
                    "--jobs 0: expected a whole number from 1 to 1024"},
        CommandLine{"RetryTooMany",
                    {"apply", "site.csv", "--retry", "11"},
                    3,
                    "",
                    "--retry 11: expected a whole number from 0 to 10"},
        CommandLine{"ReportNotJsonOrCsv",
                    {"plan", "site.csv", "--report", "r.xlsx"},
                    3,
                    "",
                    "--report r.xlsx: the name must end in .json or .csv"},
        CommandLine{"MissingInventory", {"plan", "nowhere.csv"}, 3, "", "inventory nowhere.csv: "},
        CommandLine{
            "MissingBackup", {"restore", "nowhere.json"}, 3, "", "backup file nowhere.json: "},
        CommandLine{
            "TwoInventories", {"apply", "a.csv", "b.csv"}, 3, "", "usage: pairvane-site apply"}),
    [](const ::testing::TestParamInfo<CommandLine>& info) { return info.param.name; });

}  // namespace
}  // namespace pairvane::site
