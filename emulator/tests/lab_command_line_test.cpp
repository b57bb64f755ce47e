// The lab's command line: what it refuses, each time with the flag and the reason, before any
// terminal listens.

#include "tests/support/ascii_arguments.h"
#include "tests/support/emulator_process.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace pairvane::emulator {
namespace {

// One refused command line: name labels the case, args are passed to the emulator as given, and
// message must appear somewhere in its standard error.
struct BadLab {
    std::string name;
    std::vector<const char*> args;
    const char* message;
};

// Makes gtest print just the row's name when a case fails, not the raw bytes of the struct.
void PrintTo(const BadLab& row, std::ostream* os) {
    *os << row.name;
}

class BadLabCommandLines : public ::testing::TestWithParam<BadLab> {};

// The emulator runs in a fresh temporary working directory, so the relative state directory "lab"
// could only be made there and is removed afterwards.
TEST_P(BadLabCommandLines, AreRefusedWithStatusTwoAndTheReason) {
    QTemporaryDir dir;
    QProcess emulator;
    emulator.setWorkingDirectory(dir.path());
    emulator.start(testing::EmulatorProcess::programPath(),
                   testing::asciiArguments(GetParam().args));
    // A fatal assertion, so a process that hangs ends this case instead of having its streams
    // read.
    ASSERT_TRUE(emulator.waitForFinished(10000));
    // Exit status 2 is what every refusal must give, whichever flag caused it.
    EXPECT_EQ(emulator.exitCode(), 2);
    const QString err = QString::fromUtf8(emulator.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String(GetParam().message))) << err.toStdString();
    // A refusal must print nothing to standard output.
    EXPECT_TRUE(emulator.readAllStandardOutput().isEmpty());
}

constexpr const char* kDir = "--state-dir";

INSTANTIATE_TEST_SUITE_P(
    Rows, BadLabCommandLines,
    ::testing::Values(
        BadLab{"Backwards", {"--lab", "127.10.8.9-127.10.8.1", kDir, "lab"}, "expected FIRST-LAST"},
        BadLab{"WithPort",
               {"--lab", "127.10.8.1:4370-127.10.8.2", kDir, "lab"},
               "expected FIRST-LAST"},
        BadLab{"TooMany", {"--lab", "127.10.8.0-127.10.12.0", kDir, "lab"}, "at most 1024"},
        BadLab{"NoStateDir", {"--lab", "127.10.8.1-127.10.8.2"}, "needs --state-dir"},
        BadLab{"WithListen",
               {"--lab", "127.10.8.1-127.10.8.2", kDir, "lab", "--listen", "127.10.8.1"},
               "--listen cannot be used with --lab"},
        BadLab{"WithState",
               {"--lab", "127.10.8.1-127.10.8.2", kDir, "lab", "--state", "s.json"},
               "--state cannot be used with --lab"},
        BadLab{"FaultsAtNoRange",
               {"--lab", "127.10.8.1-127.10.8.2", kDir, "lab", "--faults-at", "--busy"},
               "expected ADDRESS=FLAGS"},
        BadLab{
            "FaultsAtUnknownFlag",
            {"--lab", "127.10.8.1-127.10.8.2", kDir, "lab", "--faults-at", "127.10.8.1=--explode"},
            "--faults-at 127.10.8.1=--explode"},
        BadLab{"FaultsAtBadValue",
               {"--lab", "127.10.8.1-127.10.8.2", kDir, "lab", "--faults-at",
                "127.10.8.2=--drop-at WRITE:1"},
               "--drop-at WRITE:1"}),
    [](const ::testing::TestParamInfo<BadLab>& info) { return info.param.name; });

// A range holding an address that names no one host is refused as --listen refuses it, naming the
// first such address. Run in a network namespace of its own, so that a refusal that broke could
// not listen anywhere but there.
TEST(LabCommandLine, RefusesARangeHoldingAnAddressOfNoOneHost) {
    // Runs "unshare -rn true" first: that needs a new user namespace mapped to root plus a new
    // network namespace, and if it cannot run the test is skipped rather than failed.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    // A timeout, a crash and a non-zero exit all count as no namespace being available.
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        GTEST_SKIP() << "no network namespace of our own (unshare -rn) on this machine";
    }
    struct Row {
        const char* range;
        const char* message;
    };
    for (const Row& row : {
             Row{"0.0.0.1-0.0.0.2", "0.0.0.1: 0.0.0.0/8 names no one host"},
             Row{"223.255.255.254-224.0.0.1", "224.0.0.0: a multicast address"},
             Row{"255.255.255.254-255.255.255.255", "255.255.255.254: a reserved address"},
             Row{"255.255.255.255-255.255.255.255", "255.255.255.255: the broadcast address"},
         }) {
        // A fresh directory for each row keeps the check that no state directory was made
        // independent of the other rows.
        QTemporaryDir dir;
        QProcess emulator;
        emulator.setWorkingDirectory(dir.path());
        // unshare runs the emulator as its command, so the process only ever sees a private
        // network.
        emulator.start(QStringLiteral("unshare"),
                       {QStringLiteral("-rn"), testing::EmulatorProcess::programPath(),
                        QStringLiteral("--lab"), QString::fromLatin1(row.range),
                        QString::fromLatin1(kDir), QStringLiteral("lab")});
        ASSERT_TRUE(emulator.waitForFinished(10000)) << row.range;
        EXPECT_EQ(emulator.exitCode(), 2) << row.range;
        const QString err = QString::fromUtf8(emulator.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(row.message))) << err.toStdString();
        EXPECT_TRUE(emulator.readAllStandardOutput().isEmpty()) << row.range;
        // The refusal must come before the state directory is created.
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("lab"))).exists()) << row.range;
    }
}

}  // namespace
}  // namespace pairvane::emulator
