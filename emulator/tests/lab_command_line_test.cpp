// The lab's command line: what it refuses, each time with the flag and the reason, before any
// terminal listens.

#include "tests/support/emulator_process.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace pairvane::emulator {
namespace {

struct BadLab {
    std::string name;
    QStringList args;
    const char* message;
};

void PrintTo(const BadLab& row, std::ostream* os) {
    *os << row.name;
}

class BadLabCommandLines : public ::testing::TestWithParam<BadLab> {};

TEST_P(BadLabCommandLines, AreRefusedWithStatusTwoAndTheReason) {
    QTemporaryDir dir;
    QProcess emulator;
    emulator.setWorkingDirectory(dir.path());
    emulator.start(testing::EmulatorProcess::programPath(), GetParam().args);
    ASSERT_TRUE(emulator.waitForFinished(10000));
    EXPECT_EQ(emulator.exitCode(), 2);
    const QString err = QString::fromUtf8(emulator.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String(GetParam().message))) << err.toStdString();
    EXPECT_TRUE(emulator.readAllStandardOutput().isEmpty());
}

const QString kDir = QStringLiteral("--state-dir");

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

}  // namespace
}  // namespace pairvane::emulator
