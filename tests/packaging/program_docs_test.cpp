// The manual pages, the metainfo and the emulator's own answers agree with each other.

#include "pairvane_version.h"
#include "tests/support/emulator_process.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace pairvane::testing {
namespace {

// What the emulator prints for `args`, or an empty text (with a test failure) if it fails.
QString emulatorOutput(const QStringList& args) {
    QProcess emulator;
    emulator.start(EmulatorProcess::programPath(), args);
    if (!emulator.waitForFinished(10000)) {
        emulator.kill();
        emulator.waitForFinished();
        ADD_FAILURE() << "pairvane-emulator " << args.join(u' ').toStdString() << " did not end";
        return {};
    }
    EXPECT_EQ(emulator.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(emulator.exitCode(), 0) << emulator.readAllStandardError().toStdString();
    return QString::fromUtf8(emulator.readAllStandardOutput());
}

QString fileText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Every long option ("--name") in a text.
QSet<QString> longOptions(const QString& text) {
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])--([a-z][a-z-]*[a-z]))"));
    QSet<QString> names;
    for (const auto& match : option.globalMatch(text)) {
        names.insert(match.captured(1));
    }
    return names;
}

// A roff source as text: "\-" is a minus sign, which is what a reader types.
QString manPageText(const QString& name) {
    return fileText(QStringLiteral(PAIRVANE_BINARY_DIR "/packaging/") + name)
        .replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

TEST(EmulatorManualPage, NamesEveryOptionOfHelpAndNoOther) {
    const QSet<QString> inHelp = longOptions(emulatorOutput({QStringLiteral("--help")}));
    ASSERT_TRUE(inHelp.contains(QStringLiteral("listen"))) << "the help text was not read";
    const QSet<QString> inManPage = longOptions(manPageText(QStringLiteral("pairvane-emulator.1")));

    for (const QString& name : inHelp) {
        EXPECT_TRUE(inManPage.contains(name))
            << "--" << name.toStdString() << " is missing from pairvane-emulator.1";
    }
    for (const QString& name : inManPage) {
        EXPECT_TRUE(inHelp.contains(name)) << "pairvane-emulator.1 names --" << name.toStdString()
                                           << ", which --help does not list";
    }
}

TEST(EmulatorVersion, IsTheProjectsVersion) {
    EXPECT_EQ(emulatorOutput({QStringLiteral("--version")}),
              QStringLiteral("pairvane-emulator " PAIRVANE_VERSION "\n"));
}

TEST(EmulatorManualPage, GivesTheDefaultStateFileOfHelp) {
    static const QRegularExpression defaultName(QStringLiteral(R"(terminal-state-[A-Z-]+\.json)"));
    const auto inHelp = defaultName.match(emulatorOutput({QStringLiteral("--help")}));
    ASSERT_TRUE(inHelp.hasMatch()) << "--help names no default state file";
    EXPECT_TRUE(manPageText(QStringLiteral("pairvane-emulator.1")).contains(inHelp.captured()))
        << "pairvane-emulator.1 does not give " << inHelp.captured().toStdString();
}

// The package's documents name every program it installs.
class PackageDocuments : public ::testing::TestWithParam<const char*> {};

TEST_P(PackageDocuments, NameTheSiteTool) {
    EXPECT_TRUE(fileText(QStringLiteral(PAIRVANE_BINARY_DIR "/") + QLatin1String(GetParam()))
                    .contains(QStringLiteral("pairvane-site")))
        << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Files, PackageDocuments,
                         ::testing::Values("app/com.tallygate.pairvane.metainfo.xml",
                                           "packaging/changelog"));

struct VersionedFile {
    const char* name;
    const char* path;  // in the build folder
    const char* mark;  // the text around the version, with %1 where it stands
};

void PrintTo(const VersionedFile& row, std::ostream* os) {
    *os << row.name;
}

class GeneratedFiles : public ::testing::TestWithParam<VersionedFile> {};

TEST_P(GeneratedFiles, CarryTheProjectsVersion) {
    const VersionedFile& row = GetParam();
    const QString text =
        fileText(QStringLiteral(PAIRVANE_BINARY_DIR "/") + QString::fromUtf8(row.path));
    const QString expected = QString::fromUtf8(row.mark).arg(QStringLiteral(PAIRVANE_VERSION));
    EXPECT_TRUE(text.contains(expected)) << row.path << " lacks " << expected.toStdString();
    static const QRegularExpression placeholder(QStringLiteral("@[A-Z_]+@"));
    EXPECT_FALSE(text.contains(placeholder)) << row.path << " has a placeholder left";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GeneratedFiles,
    ::testing::Values(
        VersionedFile{"Metainfo", "app/com.tallygate.pairvane.metainfo.xml",
                      "<release version=\"%1\""},
        VersionedFile{"WindowManualPage", "packaging/pairvane.1", "\"pairvane %1\""},
        VersionedFile{"EmulatorManualPage", "packaging/pairvane-emulator.1", "\"pairvane %1\""},
        VersionedFile{"SiteManualPage", "packaging/pairvane-site.1", "\"pairvane %1\""},
        VersionedFile{"DebianChangelog", "packaging/changelog", "pairvane (%1) stable;"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::testing
