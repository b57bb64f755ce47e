// The program's command line, run for real: --help per command, and every unusable command line
// refused with status 3 and its reason before any terminal is dialled, the files it was given left
// as they were.

#include "pairvane_version.h"
#include "tests/support/ascii_arguments.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pairvane::site {
namespace {

// One run of the program: the arguments, the exit status it must end with, and a text that must
// appear in stdout and one in stderr. files lists files to put in the working folder first, which
// must hold the same bytes after the run.
struct CommandLine {
    std::string name;
    std::vector<const char*> args;
    int status;
    const char* stdoutHas;  // empty: nothing asked
    // As with stdoutHas, an empty text asks nothing, since every output contains it.
    const char* stderrHas;
    // Defaults to none, so a row that needs no file leaves it out. The names are Latin-1 and
    // relative to the row's temporary folder.
    std::vector<std::pair<const char*, QByteArray>> files{};  // in the working folder beforehand
};

// Files for the refusals: nothing in them is ever dialled (127.10.7.0/24 has no terminal).
const QByteArray kInventory = "address,serial_number,role\n127.10.7.1,PVL010007001,master\n";
// A header and no row below it; the runs given it must stop with the inventory lists no terminal.
const QByteArray kHeaderOnly = "address,serial_number,product,firmware_version,role\n";
// One backup entry with a serial number and no options, for the restore rows. Because it has a
// serial number, AddressWithoutSerialOfNoSuchEntry finds no entry without one.
const QByteArray kBackup =
    R"({"backup": [{"address": "127.10.7.1", "serialNumber": "PVL010007001", "options": {}}]})";
// A report in which the only terminal of kInventory ended done, so --only-failed finds nothing to
// rerun.
const QByteArray kAllDone = R"({"terminals": [{"address": "127.10.7.1", "outcome": "done"}]})";

// Names the row by its name in failure output.
void PrintTo(const CommandLine& row, std::ostream* os) {
    *os << row.name;
}

class SiteCommandLines : public ::testing::TestWithParam<CommandLine> {};

// Each row writes its files, runs the real program in that folder and checks the status and both
// outputs. It then rereads each file to show that the refusal changed nothing.
TEST_P(SiteCommandLines, EndWithTheirStatusAndSayWhy) {
    // A fresh temporary folder per row, removed when the test ends, so no row sees another row's
    // files.
    QTemporaryDir dir;
    for (const auto& [name, bytes] : GetParam().files) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // file is closed when it goes out of scope at the end of each pass, so its bytes are on
        // disk before the program starts.
        file.write(bytes);
    }
    QProcess site;
    site.setWorkingDirectory(dir.path());
    // PAIRVANE_SITE_PATH names the built program, and the row's args pass through asciiArguments
    // before QProcess gets them.
    site.start(QStringLiteral(PAIRVANE_SITE_PATH), testing::asciiArguments(GetParam().args));
    // Waits at most 20000 ms, so a run that hangs fails this row instead of blocking the suite.
    ASSERT_TRUE(site.waitForFinished(20000));
    const QString out = QString::fromUtf8(site.readAllStandardOutput());
    const QString err = QString::fromUtf8(site.readAllStandardError());
    // stderr is printed on a mismatch, since it holds the reason the program gave.
    EXPECT_EQ(site.exitCode(), GetParam().status) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String(GetParam().stdoutHas))) << out.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(GetParam().stderrHas))) << err.toStdString();
    // Rereads every file given; BackupFileExists, for one, must leave earlier.json with the bytes
    // of kBackup.
    for (const auto& [name, bytes] : GetParam().files) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // name is streamed as a C string, so the message names the file that changed.
        EXPECT_EQ(file.readAll(), bytes) << name << " was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteCommandLines,
    ::testing::Values(
        CommandLine{"Overview", {"--help"}, 0, "Commands:", ""},
        CommandLine{"Version", {"--version"}, 0, "pairvane-site " PAIRVANE_VERSION "\n", ""},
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
        CommandLine{"OverviewNamesRestart", {"--help"}, 0, "restart INVENTORY", ""},
        CommandLine{
            "RestartHelp", {"restart", "--help"}, 0, "Usage: pairvane-site restart INVENTORY", ""},
        CommandLine{"RestartWaitsAsApplyDoes", {"restart", "--help"}, 0, "--restart-wait <S>", ""},
        // A restart writes nothing, so it has no backup to make and nothing to write --all of.
        CommandLine{"RestartMakesNoBackup",
                    {"restart", "site.csv", "--backup", "b.json"},
                    3,
                    "",
                    "Unknown option 'backup'",
                    {{"site.csv", kInventory}}},
        CommandLine{"RestartWaitOutOfRange",
                    {"restart", "site.csv", "--restart-wait", "0"},
                    3,
                    "",
                    "--restart-wait 0: expected a whole number from 1 to 3600",
                    {{"site.csv", kInventory}}},
        CommandLine{"RestartOfAMissingInventory",
                    {"restart", "nowhere.csv"},
                    3,
                    "",
                    "inventory nowhere.csv: "},
        CommandLine{"RestartOfABadInventory",
                    {"restart", "found.csv"},
                    3,
                    "",
                    "inventory found.csv: the inventory lists no terminal",
                    {{"found.csv", kHeaderOnly}}},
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
            "TwoInventories", {"apply", "a.csv", "b.csv"}, 3, "", "usage: pairvane-site apply"},
        CommandLine{"ReportIsTheInventory",
                    {"apply", "site.csv", "--report", "site.csv"},
                    3,
                    "",
                    "--report site.csv: that is the inventory this run reads; nothing was done",
                    {{"site.csv", kInventory}}},
        CommandLine{"ReportIsTheInventoryByAnotherPath",
                    {"plan", "site.csv", "--report", "./sub/../site.csv"},
                    3,
                    "",
                    "that is the inventory this run reads",
                    {{"site.csv", kInventory}}},
        CommandLine{"BackupIsTheInventory",
                    {"apply", "site.csv", "--backup", "site.csv"},
                    3,
                    "",
                    "--backup site.csv: that is the inventory this run reads",
                    {{"site.csv", kInventory}}},
        CommandLine{"BackupIsTheBackupRestored",
                    {"restore", "b.json", "--backup", "b.json"},
                    3,
                    "",
                    "--backup b.json: that is the backup this run reads",
                    {{"b.json", kBackup}}},
        CommandLine{"BackupFileExists",
                    {"apply", "site.csv", "--backup", "earlier.json"},
                    3,
                    "",
                    "backup file earlier.json: that file already exists",
                    {{"site.csv", kInventory}, {"earlier.json", kBackup}}},
        CommandLine{"AddressWithoutSerialIsNoAddress",
                    {"restore", "b.json", "--address-without-serial", "127.1"},
                    3,
                    "",
                    "--address-without-serial 127.1: not an IPv4 address",
                    {{"b.json", kBackup}}},
        CommandLine{"AddressWithoutSerialOfNoSuchEntry",
                    {"restore", "b.json", "--address-without-serial", "127.10.7.1"},
                    3,
                    "",
                    "--address-without-serial 127.10.7.1: backup file b.json holds no entry "
                    "without a serial number there",
                    {{"b.json", kBackup}}},
        CommandLine{"EmptyBackup",
                    {"restore", "b.json"},
                    3,
                    "",
                    "backup file b.json holds no terminal; nothing was done",
                    {{"b.json", "{\"backup\": []}"}}},
        CommandLine{"ReportIsTheBackupWritten",
                    {"apply", "site.csv", "--backup", "r.json", "--report", "r.json"},
                    3,
                    "",
                    "--report r.json: that is the backup this run writes",
                    {{"site.csv", kInventory}}},
        CommandLine{"OutIsAFilledInInventory",
                    {"discover", "127.10.7.0/30", "--out", "site.csv"},
                    3,
                    "",
                    "--out site.csv: that file is an inventory with roles filled in",
                    {{"site.csv", kInventory}}},
        CommandLine{"InventoryWithNoTerminal",
                    {"apply", "found.csv"},
                    3,
                    "",
                    "inventory found.csv: the inventory lists no terminal",
                    {{"found.csv", kHeaderOnly}}},
        CommandLine{"OnlyFailedWithNothingToRerun",
                    {"apply", "site.csv", "--only-failed", "r.json"},
                    3,
                    "",
                    "--only-failed r.json: no terminal of site.csv failed in that report; nothing "
                    "to rerun",
                    {{"site.csv", kInventory}, {"r.json", kAllDone}}}),
    [](const ::testing::TestParamInfo<CommandLine>& info) { return info.param.name; });

}  // namespace
}  // namespace pairvane::site
