// The inventory: what a good one yields, and every bad one refused with its line and reason.

#include "site/inventory.h"

#include <gtest/gtest.h>

#include <string>

namespace pairvane::site {

using namespace Qt::StringLiterals;

namespace {

// Columns are found by their header name whatever their order and letter case (Name, ROLE), and a
// column the parser does not use, like floor, is skipped. The second row has an empty name, a role
// written Slave and an address with blanks round it and a zero-padded octet, which comes back as
// 127.10.0.3. The blank line at the end yields no entry.
TEST(Inventory, ReadsAddressRoleAndNameAndIgnoresOtherColumns) {
    const auto parsed =
        parseInventory(QStringLiteral("floor,Name,ROLE,address\r\n"
                                      "1,\"Door, north\",master,127.10.0.2\r\n"
                                      "2,,Slave, 127.10.0.003 \r\n"
                                      "\r\n"));
    ASSERT_TRUE(std::holds_alternative<std::vector<InventoryEntry>>(parsed))
        << std::get<InventoryErrors>(parsed).messages.join(u'\n').toStdString();
    const auto& entries = std::get<std::vector<InventoryEntry>>(parsed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address.toString(), QStringLiteral("127.10.0.2"));
    EXPECT_EQ(entries[0].role, Role::Master);
    EXPECT_EQ(entries[0].name, QStringLiteral("Door, north"));
    EXPECT_EQ(entries[0].line, 2);
    EXPECT_EQ(entries[1].address.toString(), QStringLiteral("127.10.0.3"));
    EXPECT_EQ(entries[1].role, Role::Slave);
    EXPECT_EQ(entries[1].line, 3);
}

// discover's CSV with its role filled in, by hand or by a line tool, in the ways people do it.
struct GoodInventory {
    // Test name, printed by PrintTo and used as the parameter name of each instance.
    std::string name;
    const char* text;
};

// Prints only the name, so a failing row is named in the output instead of gtest printing the
// struct's bytes.
void PrintTo(const GoodInventory& row, std::ostream* os) {
    *os << row.name;
}

class FilledInDiscoverCsv : public ::testing::TestWithParam<GoodInventory> {};

// Each text has two rows, and besides address and role the serial number must be read from the
// serial_number column.
TEST_P(FilledInDiscoverCsv, ReadsAddressRoleAndSerialNumber) {
    const auto parsed = parseInventory(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(std::holds_alternative<std::vector<InventoryEntry>>(parsed))
        << std::get<InventoryErrors>(parsed).messages.join(u'\n').toStdString();
    const auto& entries = std::get<std::vector<InventoryEntry>>(parsed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address.toString(), QStringLiteral("127.10.0.2"));
    EXPECT_EQ(entries[0].role, Role::Master);
    EXPECT_EQ(entries[0].serialNumber, QStringLiteral("PVL010000002"));
    EXPECT_EQ(entries[1].address.toString(), QStringLiteral("127.10.0.3"));
    EXPECT_EQ(entries[1].role, Role::Slave);
    EXPECT_EQ(entries[1].serialNumber, QStringLiteral("PVL010000003"));
}

// In the CRLF rows a carriage return sits inside each line, before ,role and ,master, because the
// appended text lands after the CR. The parser must still find the role column and read master and
// slave. The last text also shows that the final row may lack a line end.
INSTANTIATE_TEST_SUITE_P(
    Rows, FilledInDiscoverCsv,
    ::testing::Values(
        GoodInventory{"RoleColumnFilledIn",
                      "address,serial_number,product,firmware_version,role\n"
                      "127.10.0.2,PVL010000002,PV-Door 300,Ver 2.6.4,master\n"
                      "127.10.0.3,PVL010000003,PV-Door 300,Ver 2.6.4,slave\n"},
        // An older CRLF file with ",role" and ",master" appended to each line by awk or paste.
        GoodInventory{"CrlfLinesWithRoleAppended",
                      "address,serial_number,product\r,role\r\n"
                      "127.10.0.2,PVL010000002,PV-Door 300\r,master\r\n"
                      "127.10.0.3,PVL010000003,PV-Door 300\r,slave\r\n"},
        GoodInventory{"CrlfWithRoleAppendedAndNoLastLineEnd",
                      "address,serial_number\r,role\r\n127.10.0.2,PVL010000002\r,master\r\n"
                      "127.10.0.3,PVL010000003\r,slave"}),
    [](const ::testing::TestParamInfo<GoodInventory>& info) { return info.param.name; });

TEST(Inventory, AQuotedLineBreakKeepsTheLineNumbersOfLaterRows) {
    const auto parsed = parseInventory(QStringLiteral(
        "address,role,name\n127.10.0.2,master,\"two\nlines\"\n127.10.0.2,slave,x\n"));
    ASSERT_TRUE(std::holds_alternative<InventoryErrors>(parsed));
    EXPECT_EQ(std::get<InventoryErrors>(parsed).messages,
              QStringList{QStringLiteral("line 4: address 127.10.0.2 is already on line 2")});
}

// messages is the exact list expected, in order.
struct BadInventory {
    std::string name;
    const char* text;
    QStringList messages;
};

void PrintTo(const BadInventory& row, std::ostream* os) {
    *os << row.name;
}

class BadInventories : public ::testing::TestWithParam<BadInventory> {};

// An inventory with any problem yields errors only, never a partial list of entries, and the list
// must match word for word.
TEST_P(BadInventories, AreRefusedWholeWithEachProblemNamed) {
    const auto parsed = parseInventory(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(std::holds_alternative<InventoryErrors>(parsed)) << "the inventory was accepted";
    EXPECT_EQ(std::get<InventoryErrors>(parsed).messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadInventories,
    ::testing::Values(
        BadInventory{"Empty",
                     "",
                     {u"the inventory is empty: it needs a header line with the "
                      u"columns address and role"_s}},
        BadInventory{"HeaderOnly",
                     "address,serial_number,product,firmware_version,role\n",
                     {u"the inventory lists no terminal: it has a header line and "
                      u"no row below it"_s}},
        BadInventory{"RoleColumnTwice",
                     "address,serial_number,role,role\n127.10.0.2,S,,master\n",
                     {u"line 1: the header has two role columns (columns 3 and 4)"_s}},
        BadInventory{"NoAddressColumn",
                     "ip,role\n127.10.0.2,master\n",
                     {u"line 1: the header has no address column"_s}},
        BadInventory{"NoRoleColumn",
                     "address,name\n127.10.0.2,door\n",
                     {u"line 1: the header has no role column"_s}},
        BadInventory{"UnknownRole",
                     "address,role\n127.10.0.2,master\n127.10.0.3,primary\n",
                     {u"line 3: unknown role \"primary\" (expected master or slave)"_s}},
        BadInventory{"EmptyRole",
                     "address,role\n127.10.0.2,\n",
                     {u"line 2: unknown role \"\" (expected master or slave)"_s}},
        BadInventory{"ShortAddress",
                     "address,role\n127.1,master\n",
                     {u"line 2: \"127.1\" is not an IPv4 address"_s}},
        BadInventory{"HostName",
                     "address,role\nlocalhost,slave\n",
                     {u"line 2: \"localhost\" is not an IPv4 address"_s}},
        BadInventory{
            "Ipv6", "address,role\n::1,slave\n", {u"line 2: \"::1\" is not an IPv4 address"_s}},
        BadInventory{"OctetTooLarge",
                     "address,role\n127.10.0.256,slave\n",
                     {u"line 2: \"127.10.0.256\" is not an IPv4 address"_s}},
        BadInventory{"DuplicateWrittenDifferently",
                     "address,role\n127.10.0.2,master\n127.10.0.002,slave\n",
                     {u"line 3: address 127.10.0.2 is already on line 2"_s}},
        BadInventory{"EveryProblemListed",
                     "address,role\n127.10.0.2,master\nnope,boss\n127.10.0.2,slave\n",
                     {u"line 3: \"nope\" is not an IPv4 address"_s,
                      u"line 3: unknown role \"boss\" (expected master or slave)"_s,
                      u"line 4: address 127.10.0.2 is already on line 2"_s}},
        // Addresses that name no one host: dialling them reaches no terminal or every listener.
        BadInventory{
            "NotUnicast",
            "address,role\n0.0.0.0,master\n255.255.255.255,slave\n224.0.0.1,slave\n"
            "240.0.0.7,slave\n0.1.2.3,slave\n127.10.0.2,master\n",
            {u"line 2: 0.0.0.0 is not a terminal's address: 0.0.0.0/8 names no one host"_s,
             u"line 3: 255.255.255.255 is not a terminal's address: the broadcast address"_s,
             u"line 4: 224.0.0.1 is not a terminal's address: a multicast address"_s,
             u"line 5: 240.0.0.7 is not a terminal's address: a reserved address"_s,
             u"line 6: 0.1.2.3 is not a terminal's address: 0.0.0.0/8 names no one host"_s}},
        BadInventory{"UnclosedQuote",
                     "address,role,name\n127.10.0.2,master,\"door\n",
                     {u"line 2: a quoted field is never closed"_s}},
        BadInventory{"QuoteInsideField",
                     "address,role,name\n127.10.0.2,master,do\"or\n",
                     {u"line 2: a quote in the middle of a field"_s}}),
    [](const ::testing::TestParamInfo<BadInventory>& info) { return info.param.name; });

}  // namespace
}  // namespace pairvane::site
