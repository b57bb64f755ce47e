// The manual pages, the metainfo and the programs' own answers agree with each other.

#include "pairvane_version.h"
#include "tests/support/emulator_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace pairvane::testing {
namespace {

// What `program` prints for `args`, or an empty text (with a test failure) if it fails.
QString programOutput(const QString& program, const QStringList& args) {
    QProcess process;
    // The site window makes its QApplication before it reads its command line: it needs a
    // platform, and none of the desktop's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString()
                      << " did not end";
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString emulatorOutput(const QStringList& args) {
    return programOutput(EmulatorProcess::programPath(), args);
}

QString siteWindowOutput(const QStringList& args) {
    return programOutput(QStringLiteral(PAIRVANE_SITE_GUI_PATH), args);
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

// One section of a manual page's roff source, from its ".SH NAME" line to the next section.
QString manPageSection(const QString& text, const QString& name) {
    const qsizetype start = text.indexOf(QStringLiteral("\n.SH ") + name + u'\n');
    if (start < 0) {
        ADD_FAILURE() << "no section " << name.toStdString();
        return {};
    }
    const qsizetype end = text.indexOf(QStringLiteral("\n.SH "), start + 1);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The long options of a --help text and of a manual page (or of the page's OPTIONS section
// alone, where the rest of the page names another program's options) are the same set.
enum class Where { WholePage, OptionsSection };

void expectSameOptions(const QString& helpText, const QString& manPage, Where where,
                       const char* oneOfThem) {
    const QSet<QString> inHelp = longOptions(helpText);
    ASSERT_TRUE(inHelp.contains(QString::fromUtf8(oneOfThem))) << "the help text was not read";
    const QString page = manPageText(manPage);
    const QSet<QString> inManPage = longOptions(
        where == Where::WholePage ? page : manPageSection(page, QStringLiteral("OPTIONS")));

    for (const QString& name : inHelp) {
        EXPECT_TRUE(inManPage.contains(name))
            << "--" << name.toStdString() << " is missing from " << manPage.toStdString();
    }
    for (const QString& name : inManPage) {
        EXPECT_TRUE(inHelp.contains(name)) << manPage.toStdString() << " names --"
                                           << name.toStdString() << ", which --help does not list";
    }
}

TEST(EmulatorManualPage, NamesEveryOptionOfHelpAndNoOther) {
    expectSameOptions(emulatorOutput({QStringLiteral("--help")}),
                      QStringLiteral("pairvane-emulator.1"), Where::WholePage, "listen");
}

// Its description names the site tool's options it stands for (--jobs, --report): only its
// OPTIONS are its own.
TEST(SiteWindowManualPage, NamesEveryOptionOfHelpAndNoOther) {
    expectSameOptions(siteWindowOutput({QStringLiteral("--help")}),
                      QStringLiteral("pairvane-site-gui.1"), Where::OptionsSection, "version");
}

TEST(EmulatorVersion, IsTheProjectsVersion) {
    EXPECT_EQ(emulatorOutput({QStringLiteral("--version")}),
              QStringLiteral("pairvane-emulator " PAIRVANE_VERSION "\n"));
}

TEST(SiteWindowVersion, IsTheProjectsVersion) {
    EXPECT_EQ(siteWindowOutput({QStringLiteral("--version")}),
              QStringLiteral("pairvane-site-gui " PAIRVANE_VERSION "\n"));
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

TEST_P(PackageDocuments, NameTheSiteWindow) {
    EXPECT_TRUE(fileText(QStringLiteral(PAIRVANE_BINARY_DIR "/") + QLatin1String(GetParam()))
                    .contains(QStringLiteral("pairvane-site-gui")))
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
        VersionedFile{"SiteWindowManualPage", "packaging/pairvane-site-gui.1", "\"pairvane %1\""},
        VersionedFile{"SiteWindowMetainfo", "packaging/com.tallygate.pairvane.site.metainfo.xml",
                      "<release version=\"%1\""},
        VersionedFile{"DebianChangelog", "packaging/changelog", "pairvane (%1) stable;"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pairvane::testing
