// Address ranges: CIDR and FIRST-LAST, their edges, and the cap on a sweep's size.

#include "site/address_range.h"

#include <gtest/gtest.h>

#include <string>

namespace pairvane::site {

using namespace Qt::StringLiterals;

namespace {

// For rows where valid is false, first and last are unused and left empty.
struct RangeCase {
    std::string name;
    const char* text;
    bool valid;
    const char* first;
    const char* last;
};

// This makes gtest print a failing row by its name instead of its bytes.
void PrintTo(const RangeCase& row, std::ostream* os) {
    *os << row.name;
}

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, ParseToTheirFirstAndLastAddress) {
    const RangeCase& row = GetParam();
    const auto parsed = parseAddressRange(QString::fromLatin1(row.text));
    if (!row.valid) {
        ASSERT_TRUE(std::holds_alternative<QString>(parsed));
        // A refusal must quote the text it refused.
        EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromLatin1(row.text)));
        return;
    }
    // On an unexpected refusal, the refusal message is printed and this row stops.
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
        RangeCase{"Slash2", "127.10.0.9/2", true, "64.0.0.0", "127.255.255.255"},
        RangeCase{"EveryUnicastAddress", "1.0.0.0-223.255.255.255", true, "1.0.0.0",
                  "223.255.255.255"},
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

TEST(RangeExpansion, AQuarterOfTheInternetIsRefusedBeforeAnythingIsListed) {
    // A /2 holds 2^30 = 1073741824 addresses, and the refusal reports that whole count against the
    // cap of 4096.
    const auto over = expandRanges({QStringLiteral("64.0.0.0/2")}, kDefaultMaxAddresses);
    ASSERT_TRUE(std::holds_alternative<QString>(over));
    EXPECT_TRUE(std::get<QString>(over).startsWith(QStringLiteral("1073741824 addresses in all")))
        << std::get<QString>(over).toStdString();
}

// A range that holds an address naming no one host is refused as a whole, naming that address,
// before anything is counted or dialled: the same rule as the emulator's --listen and lab.
struct NotUnicastCase {
    const char* range;
    const char* message;
};

class NotUnicastRanges : public ::testing::TestWithParam<NotUnicastCase> {};

TEST_P(NotUnicastRanges, AreRefusedNamingTheAddress) {
    for (const std::uint64_t cap : {kDefaultMaxAddresses, std::uint64_t{1} << 32}) {
        // A valid range is listed first, so the refusal must still come even after a range that
        // passes.
        const auto parsed = expandRanges(
            {QStringLiteral("127.10.0.1"), QString::fromLatin1(GetParam().range)}, cap);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << GetParam().range;
        EXPECT_EQ(std::get<QString>(parsed), QString::fromLatin1(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotUnicastRanges,
    ::testing::Values(NotUnicastCase{"0.0.0.0",
                                     "range \"0.0.0.0\": it holds 0.0.0.0, 0.0.0.0/8 names no one "
                                     "host; expected unicast addresses"},
                      NotUnicastCase{"0.255.255.255-1.0.0.1",
                                     "range \"0.255.255.255-1.0.0.1\": it holds "
                                     "0.255.255.255, 0.0.0.0/8 names no one host; "
                                     "expected unicast addresses"},
                      NotUnicastCase{"255.255.255.255",
                                     "range \"255.255.255.255\": it holds 255.255.255.255, "
                                     "the broadcast address; expected unicast addresses"},
                      NotUnicastCase{"224.0.0.1",
                                     "range \"224.0.0.1\": it holds 224.0.0.1, a multicast "
                                     "address; expected unicast addresses"},
                      NotUnicastCase{"223.255.255.250-224.0.0.5",
                                     "range \"223.255.255.250-224.0.0.5\": it "
                                     "holds 224.0.0.5, a multicast address; "
                                     "expected unicast addresses"},
                      NotUnicastCase{"240.0.0.0/4",
                                     "range \"240.0.0.0/4\": it holds 240.0.0.0, a reserved "
                                     "address; expected unicast addresses"},
                      NotUnicastCase{"127.0.0.1/0",
                                     "range \"127.0.0.1/0\": it holds 0.0.0.0, 0.0.0.0/8 names "
                                     "no one host; expected unicast addresses"},
                      NotUnicastCase{"200.0.0.0-241.0.0.0",
                                     "range \"200.0.0.0-241.0.0.0\": it holds "
                                     "241.0.0.0, a reserved address; expected unicast "
                                     "addresses"}));

}  // namespace
}  // namespace pairvane::site
