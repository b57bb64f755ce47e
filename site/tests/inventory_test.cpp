// The inventory: what a good one yields, and every bad one refused with its line and reason.

#include "site/inventory.h"

#include <gtest/gtest.h>

#include <string>

namespace pairvane::site {
namespace {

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

TEST(Inventory, AQuotedLineBreakKeepsTheLineNumbersOfLaterRows) {
    const auto parsed = parseInventory(QStringLiteral(
        "address,role,name\n127.10.0.2,master,\"two\nlines\"\n127.10.0.2,slave,x\n"));
    ASSERT_TRUE(std::holds_alternative<InventoryErrors>(parsed));
    EXPECT_EQ(std::get<InventoryErrors>(parsed).messages,
              QStringList{QStringLiteral("line 4: address 127.10.0.2 is already on line 2")});
}

struct BadInventory {
    std::string name;
    const char* text;
    QStringList messages;
};

void PrintTo(const BadInventory& row, std::ostream* os) {
    *os << row.name;
}

class BadInventories : public ::testing::TestWithParam<BadInventory> {};

TEST_P(BadInventories, AreRefusedWholeWithEachProblemNamed) {
    const auto parsed = parseInventory(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(std::holds_alternative<InventoryErrors>(parsed)) << "the inventory was accepted";
    EXPECT_EQ(std::get<InventoryErrors>(parsed).messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadInventories,
    ::testing::Values(BadInventory{"Empty",
                                   "",
                                   {"the inventory is empty: it needs a header line with the "
                                    "columns address and role"}},
                      BadInventory{"NoAddressColumn",
                                   "ip,role\n127.10.0.2,master\n",
                                   {"line 1: the header has no address column"}},
                      BadInventory{"NoRoleColumn",
                                   "address,name\n127.10.0.2,door\n",
                                   {"line 1: the header has no role column"}},
                      BadInventory{"UnknownRole",
                                   "address,role\n127.10.0.2,master\n127.10.0.3,primary\n",
                                   {"line 3: unknown role \"primary\" (expected master or slave)"}},
                      BadInventory{"EmptyRole",
                                   "address,role\n127.10.0.2,\n",
                                   {"line 2: unknown role \"\" (expected master or slave)"}},
                      BadInventory{"ShortAddress",
                                   "address,role\n127.1,master\n",
                                   {"line 2: \"127.1\" is not an IPv4 address"}},
                      BadInventory{"HostName",
                                   "address,role\nlocalhost,slave\n",
                                   {"line 2: \"localhost\" is not an IPv4 address"}},
                      BadInventory{"Ipv6",
                                   "address,role\n::1,slave\n",
                                   {"line 2: \"::1\" is not an IPv4 address"}},
                      BadInventory{"OctetTooLarge",
                                   "address,role\n127.10.0.256,slave\n",
                                   {"line 2: \"127.10.0.256\" is not an IPv4 address"}},
                      BadInventory{"DuplicateWrittenDifferently",
                                   "address,role\n127.10.0.2,master\n127.10.0.002,slave\n",
                                   {"line 3: address 127.10.0.2 is already on line 2"}},
                      BadInventory{"EveryProblemListed",
                                   "address,role\n127.10.0.2,master\nnope,boss\n127.10.0.2,slave\n",
                                   {"line 3: \"nope\" is not an IPv4 address",
                                    "line 3: unknown role \"boss\" (expected master or slave)",
                                    "line 4: address 127.10.0.2 is already on line 2"}},
                      BadInventory{"UnclosedQuote",
                                   "address,role,name\n127.10.0.2,master,\"door\n",
                                   {"line 2: a quoted field is never closed"}},
                      BadInventory{"QuoteInsideField",
                                   "address,role,name\n127.10.0.2,master,do\"or\n",
                                   {"line 2: a quote in the middle of a field"}}),
    [](const ::testing::TestParamInfo<BadInventory>& info) { return info.param.name; });

}  // namespace
}  // namespace pairvane::site
