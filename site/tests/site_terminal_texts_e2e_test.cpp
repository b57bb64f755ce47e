// Texts from terminals are shown, never obeyed: the real pairvane-site against a lab of real
// emulators whose identities hold escape sequences, line breaks with forged rows, bidirectional
// controls, C1 controls and line separators. Every stream keeps one line per terminal with no
// control character in it; the JSON report keeps each text as it is, the CSV report too but with
// no cell a spreadsheet would run as a formula.

#include "emulator/terminal_state.h"
#include "site/csv.h"
#include "site/tests/site_process.h"
#include "tests/support/emulator_process.h"
#include "tests/support/reserved_addresses.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pairvane::site {
namespace {

using pairvane::testing::siteChecksAddress;
using testing::runSite;
using testing::SiteOutput;

struct HostileTerminal {
    const char* name;
    QString serialNumber;
    QString productName;
    bool formula;  // the serial number would run as a formula in a spreadsheet
};

// Terminal N of the table listens on 127.78.3.N. The forged rows name 127.78.3.9x, where no
// terminal is.
const std::vector<HostileTerminal>& hostileTerminals() {
    static const std::vector<HostileTerminal> table{
        {"TitleEraseReturn", QStringLiteral("\x1B]0;owned\x07\x1B[2K\rPV1"),
         QStringLiteral("\x1B[31mred"), false},
        {"LineBreakWithForgedRow", QStringLiteral("PV2\n127.78.3.99 PVX done"),
         QStringLiteral("P\r\n127.78.3.98: done"), false},
        {"Bidi", QStringLiteral("\u202EPV3\u2066x\u2069"), QStringLiteral("\u200Fq"), false},
        {"C1Controls", QStringLiteral("PV4\u009B2J\u0085"), QStringLiteral("\u009D0;t\u009C"),
         false},
        {"LineSeparator", QStringLiteral("PV5\u2028127.78.3.97 done\u2029"), QStringLiteral("x"),
         false},
        {"FormulaAfterTab", QStringLiteral("\t=HYPERLINK(\"http://x\")"),
         QStringLiteral(" @SUM(A1)"), true},
        // Place markers of a formatter, which must not pull other columns into this one.
        {"PlaceMarkers", QStringLiteral("PV7 %1%2%3%4"), QStringLiteral("%2 %4"), false},
    };
    return table;
}

QString addressOf(std::size_t index) {
    return siteChecksAddress(static_cast<int>(index) + 1);
}

// What a terminal must never receive from us: any control character but the line ends we write,
// and any character that turns text around or breaks a line on some terminals.
bool obeyedByATerminal(char32_t c) {
    return (c < 0x20 && c != u'\n') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void expectOnlyShownText(const QByteArray& bytes, const char* stream) {
    const QString text = QString::fromUtf8(bytes);
    EXPECT_EQ(text.toUtf8(), bytes) << stream << " is not UTF-8";
    for (const uint c : text.toUcs4()) {
        EXPECT_FALSE(obeyedByATerminal(c)) << stream << " holds U+" << std::hex << c << ":\n"
                                           << bytes.toStdString();
    }
}

QStringList linesOf(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

// Exactly one line starting with each terminal's address, and none with an address no terminal
// has (a forged row).
void expectOneLinePerTerminal(const QStringList& lines, const QString& prefix, const char* what) {
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        const QString start = prefix + addressOf(i) + u' ';
        const QString startColon = prefix + addressOf(i) + u':';
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(start) || line.startsWith(startColon);
        });
        EXPECT_EQ(count, 1) << what << ": " << hostileTerminals()[i].name << "\n"
                            << lines.join(u'\n').toStdString();
    }
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(prefix + QStringLiteral("127.78.3.9")))
            << what << " has a forged row: " << line.toStdString();
    }
}

// The one line of `lines` that starts with the terminal's address.
QString rowOf(const QStringList& lines, std::size_t index) {
    for (const QString& line : lines) {
        if (line.startsWith(addressOf(index) + u' ')) {
            return line;
        }
    }
    return {};
}

QString hexDigits(uint c, int width) {
    return QString::number(c, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// The texts as the tool shows them: every character kept but the escaped ones.
QString shown(const QString& text) {
    QString result;
    for (const uint c : text.toUcs4()) {
        const auto code = static_cast<char32_t>(c);
        if (!obeyedByATerminal(code) && code != u'\n') {
            result += QString::fromUcs4(&code, 1);
        } else if (code <= 0xFF) {
            result += QStringLiteral("\\x") + hexDigits(c, 2);
        } else {
            result += QStringLiteral("\\u{") + hexDigits(c, 4) + u'}';
        }
    }
    return result;
}

class HostileTexts : public ::testing::Test {
protected:
    void SetUp() override {
        const QString stateDir = work_.filePath(QStringLiteral("lab"));
        ASSERT_TRUE(QDir().mkpath(stateDir));
        for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
            emulator::TerminalState state = emulator::factoryState();
            state.identity.serialNumber = hostileTerminals()[i].serialNumber.toUtf8().toStdString();
            state.identity.productName = hostileTerminals()[i].productName.toUtf8().toStdString();
            const auto problem = emulator::saveState(
                QDir(stateDir).filePath(QStringLiteral("terminal-%1.json").arg(addressOf(i))),
                state);
            ASSERT_FALSE(problem) << problem->message.toStdString();
        }
        ASSERT_TRUE(lab_.startLab(addressOf(0) + u'-' + addressOf(hostileTerminals().size() - 1),
                                  {}, stateDir))
            << lab_.errorText().toStdString();
    }

    QString path(const QString& name) const { return work_.filePath(name); }

    // An inventory of the lab, each row with `serial` as its expected serial number when given.
    QString inventory(const QString& name, const QString& serial = {}) {
        QString text = QStringLiteral("address,role,serial_number\n");
        for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
            text += addressOf(i) + QStringLiteral(",master,") + serial + u'\n';
        }
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path(name);
    }

    std::vector<CsvRecord> csvRecords(const QString& name) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        auto read = readCsv(QString::fromUtf8(file.readAll()));
        EXPECT_TRUE(std::holds_alternative<std::vector<CsvRecord>>(read)) << name.toStdString();
        auto* records = std::get_if<std::vector<CsvRecord>>(&read);
        return records != nullptr ? *records : std::vector<CsvRecord>{};
    }

    SiteOutput site(const QStringList& args) {
        const SiteOutput output = runSite(work_.path(), args);
        expectOnlyShownText(output.out, "standard output");
        expectOnlyShownText(output.err, "standard error");
        return output;
    }

    QTemporaryDir work_;
    pairvane::testing::EmulatorProcess lab_;
};

TEST_F(HostileTexts, DiscoverShowsOneRowPerTerminalAndItsCsvKeepsTheTexts) {
    const SiteOutput run = site({QStringLiteral("discover"),
                                 addressOf(0) + u'-' + addressOf(hostileTerminals().size() - 1),
                                 QStringLiteral("--out"), path(QStringLiteral("found.csv"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList out = linesOf(run.out);
    expectOneLinePerTerminal(out, {}, "the table");
    // The header, a row per terminal, the count.
    EXPECT_EQ(out.size(), 1 + hostileTerminals().size() + 1) << run.out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("%1 terminals found among %1 addresses").arg(hostileTerminals().size())))
        << run.out.toStdString();
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        const QString row = rowOf(out, i);
        EXPECT_TRUE(row.contains(shown(hostileTerminals()[i].serialNumber)) &&
                    row.contains(shown(hostileTerminals()[i].productName)))
            << hostileTerminals()[i].name << ": " << row.toStdString();
    }
    expectOneLinePerTerminal(linesOf(run.err), {}, "the progress");

    const auto records = csvRecords(QStringLiteral("found.csv"));
    ASSERT_EQ(records.size(), 1 + hostileTerminals().size());
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        const HostileTerminal& t = hostileTerminals()[i];
        const QStringList& fields = records[i + 1].fields;
        ASSERT_GE(fields.size(), 3) << t.name;
        EXPECT_EQ(fields[0], addressOf(i)) << t.name;
        EXPECT_EQ(fields[1], t.formula ? u'\'' + t.serialNumber : t.serialNumber) << t.name;
        EXPECT_EQ(fields[2], t.formula ? u'\'' + t.productName : t.productName) << t.name;
    }
}

TEST_F(HostileTexts, ApplyShowsOneRowPerTerminalOnBothStreamsAndTheReportsKeepTheTexts) {
    // Each terminal refused for its serial number: the reason quotes the terminal's own text on
    // standard error, in the table and in the report.
    const SiteOutput refused =
        site({QStringLiteral("apply"), inventory(QStringLiteral("other.csv"), QStringLiteral("X")),
              QStringLiteral("--report"), path(QStringLiteral("refused.csv")),
              QStringLiteral("--backup"), path(QStringLiteral("b1.json"))});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    const QStringList table = linesOf(refused.out);
    EXPECT_EQ(table.size(), 1 + hostileTerminals().size()) << refused.out.toStdString();
    expectOneLinePerTerminal(table, {}, "the table");
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        EXPECT_TRUE(rowOf(table, i).contains(shown(hostileTerminals()[i].serialNumber)))
            << hostileTerminals()[i].name << ": " << rowOf(table, i).toStdString();
    }
    for (const QString& line : linesOf(refused.err)) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("127.78.3.")) ||
                    line.startsWith(QStringLiteral("pairvane-site: ")))
            << line.toStdString();
    }
    expectOneLinePerTerminal(linesOf(refused.err), {}, "the progress");
    expectOneLinePerTerminal(linesOf(refused.err), QStringLiteral("pairvane-site: "), "the errors");
    const auto rows = csvRecords(QStringLiteral("refused.csv"));
    ASSERT_EQ(rows.size(), 1 + hostileTerminals().size());
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        const HostileTerminal& t = hostileTerminals()[i];
        ASSERT_EQ(rows[i + 1].fields.size(), 5) << t.name;
        EXPECT_EQ(rows[i + 1].fields[1], t.formula ? u'\'' + t.serialNumber : t.serialNumber)
            << t.name;
        EXPECT_TRUE(rows[i + 1].fields[4].contains(t.serialNumber)) << t.name;
    }

    const SiteOutput done = site({QStringLiteral("apply"), inventory(QStringLiteral("site.csv")),
                                  QStringLiteral("--report"), path(QStringLiteral("done.json")),
                                  QStringLiteral("--backup"), path(QStringLiteral("b2.json"))});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(linesOf(done.out).size(), 1 + hostileTerminals().size()) << done.out.toStdString();
    expectOneLinePerTerminal(linesOf(done.out), {}, "the table");
    QFile report(path(QStringLiteral("done.json")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonArray terminals =
        QJsonDocument::fromJson(report.readAll()).object()[QStringLiteral("terminals")].toArray();
    ASSERT_EQ(terminals.size(), static_cast<qsizetype>(hostileTerminals().size()));
    for (std::size_t i = 0; i < hostileTerminals().size(); ++i) {
        const QJsonObject row = terminals[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(row[QStringLiteral("address")].toString(), addressOf(i));
        EXPECT_EQ(row[QStringLiteral("serialNumber")].toString(),
                  hostileTerminals()[i].serialNumber)
            << hostileTerminals()[i].name;
    }
}

}  // namespace
}  // namespace pairvane::site
