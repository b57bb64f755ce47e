// Address ranges: CIDR and FIRST-LAST, their edges, and the cap on a sweep's size.

#include "site/address_range.h"

#include <gtest/gtest.h>

#include <string>

namespace pairvane::site {

using namespace Qt::StringLiterals;

namespace {

struct RangeCase {
    std::string name;
    const char* text;
    bool valid;
    const char* first;
    const char* last;
};

void PrintTo(const RangeCase& row, std::ostream* os) {
    *os << row.name;
}

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, ParseToTheirFirstAndLastAddress) {
    const RangeCase& row = GetParam();
    const auto parsed = parseAddressRange(QString::fromLatin1(row.text));
    if (!row.valid) {
        ASSERT_TRUE(std::holds_alternative<QString>(parsed));
        EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromLatin1(row.text)));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<AddressRange>(parsed))
        << std::get<QString>(parsed).toStdString();
    const AddressRange& range = std::get<AddressRange>(parsed);
    EXPECT_EQ(range.first, Ipv4Address::parse(QString::fromLatin1(row.first))->toUInt32());
    EXPECT_EQ(range.last, Ipv4Address::parse(QString::fromLatin1(row.last))->toUInt32());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ranges,
    ::testing::Values(
        RangeCase{"Slash24", "127.10.0.0/24", true, "127.10.0.0", "127.10.0.255"},
        RangeCase{"Slash24FromAHostAddress", "127.10.0.77/24", true, "127.10.0.0", "127.10.0.255"},
        RangeCase{"Slash32", "127.10.0.9/32", true, "127.10.0.9", "127.10.0.9"},
        RangeCase{"Slash0", "127.10.0.9/0", true, "0.0.0.0", "255.255.255.255"},
        RangeCase{"FirstLast", "127.10.0.1-127.10.1.4", true, "127.10.0.1", "127.10.1.4"},
        RangeCase{"FirstLastSame", "127.10.0.1-127.10.0.1", true, "127.10.0.1", "127.10.0.1"},
        RangeCase{"SingleAddress", "127.10.0.1", true, "127.10.0.1", "127.10.0.1"},
        RangeCase{"PrefixTooLong", "127.10.0.0/33", false, "", ""},
        RangeCase{"PrefixSigned", "127.10.0.0/+8", false, "", ""},
        RangeCase{"PrefixEmpty", "127.10.0.0/", false, "", ""},
        RangeCase{"ShortAddress", "127.10/16", false, "", ""},
        RangeCase{"Backwards", "127.10.0.9-127.10.0.1", false, "", ""},
        RangeCase{"HalfRange", "127.10.0.1-", false, "", ""},
        RangeCase{"Ipv6", "::1/128", false, "", ""}, RangeCase{"Name", "terminals", false, "", ""}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST(RangeExpansion, ListsEachAddressOnceInOrder) {
    const auto expanded = expandRanges(
        {QStringLiteral("127.10.0.254-127.10.1.1"), QStringLiteral("127.10.0.255/32")}, 10);
    ASSERT_TRUE(std::holds_alternative<std::vector<Ipv4Address>>(expanded));
    QStringList texts;
    for (const Ipv4Address& a : std::get<std::vector<Ipv4Address>>(expanded)) {
        texts.append(a.toString());
    }
    EXPECT_EQ(texts, (QStringList{u"127.10.0.254"_s, u"127.10.0.255"_s, u"127.10.1.0"_s,
                                  u"127.10.1.1"_s}));
}

TEST(RangeExpansion, TheCapIsTheLargestSweepAllowed) {
    EXPECT_TRUE(std::holds_alternative<std::vector<Ipv4Address>>(
        expandRanges({QStringLiteral("127.10.0.0/20")}, kDefaultMaxAddresses)));
    const auto over = expandRanges({QStringLiteral("127.10.0.0/20"), QStringLiteral("127.11.0.1")},
                                   kDefaultMaxAddresses);
    ASSERT_TRUE(std::holds_alternative<QString>(over));
    EXPECT_EQ(std::get<QString>(over),
              QStringLiteral("4097 addresses in all, more than the 4096 allowed; raise "
                             "--max-addresses to sweep them"));
    EXPECT_TRUE(std::holds_alternative<std::vector<Ipv4Address>>(
        expandRanges({QStringLiteral("127.10.0.0/20"), QStringLiteral("127.11.0.1")}, 4097)));
}

TEST(RangeExpansion, AWholeInternetIsRefusedBeforeAnythingIsListed) {
    EXPECT_TRUE(std::holds_alternative<QString>(
        expandRanges({QStringLiteral("0.0.0.0/0")}, kDefaultMaxAddresses)));
}

}  // namespace
}  // namespace pairvane::site
