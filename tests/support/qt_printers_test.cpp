// Qt values in failure messages read as what they hold.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row holds a label, the text a printer produced when the row was built, and the text it must
// equal.
struct PrintCase {
    const char* name;
    std::string printed;
    std::string expected;
};

// The row prints as its label, so GoogleTest shows the label in a failure instead of the row's
// bytes.
void PrintTo(const PrintCase& row, std::ostream* os) {
    *os << row.name;
}

class QtPrinters : public ::testing::TestWithParam<PrintCase> {};

TEST_P(QtPrinters, PrintTheValueNotItsBytes) {
    // Both sides are std::string, so a mismatch shows the real and the expected output side by
    // side.
    EXPECT_EQ(GetParam().printed, GetParam().expected);
}

// The name generator uses each label as the test's name suffix, so labels must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rows, QtPrinters,
    ::testing::Values(
        PrintCase{"Text", ::testing::PrintToString(QStringLiteral("Connect")), "\"Connect\""},
        PrintCase{"EmptyText", ::testing::PrintToString(QString()), "\"\""},
        PrintCase{"TextWithControls", ::testing::PrintToString(QStringLiteral("a\tb\"c\n")),
                  R"("a\tb\"c\n")"},
        PrintCase{"Bytes", ::testing::PrintToString(QByteArray("\x01Z\0", 3)), R"("\x1Z\0")"},
        PrintCase{"Character", ::testing::PrintToString(QChar(u'C')), "\"C\""},
        PrintCase{"TextList",
                  ::testing::PrintToString(QStringList{QStringLiteral("Master"), QString()}),
                  R"({ "Master", "" })"},
        PrintCase{"EmptyTextList", ::testing::PrintToString(QStringList{}), "{}"},
        PrintCase{"ListOfBytes", ::testing::PrintToString(QList<QByteArray>{"ok"}), R"({ "ok" })"},
        PrintCase{"StandardContainerOfTexts",
                  ::testing::PrintToString(std::vector<QString>{QStringLiteral("Slave")}),
                  R"({ "Slave" })"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtPrintersInFailures, AFailedComparisonShowsBothTexts) {
    // EXPECT_NONFATAL_FAILURE passes only if the inner assertion fails and its message contains
    // the given text, here the right-hand value as printed.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Connect"), QStringLiteral("Update")),
                            "\"Update\"");
    EXPECT_NONFATAL_FAILURE(
        EXPECT_EQ(QStringList{QStringLiteral("a")}, QStringList{QStringLiteral("b")}),
        R"({ "b" })");
}

}  // namespace
