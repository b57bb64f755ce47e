// Terminal addresses: four decimal parts and nothing else.

#include "terminal_sdk/ipv4_address.h"

#include <gtest/gtest.h>

namespace pairvane {
namespace {

TEST(Ipv4Address, AcceptsFourDecimalPartsAndDropsLeadingZeros) {
    struct Case {
        const char* text;
        const char* normalised;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 0x7F000001},
        {"127.168.001.010", "127.168.1.10", 0x7FA8010A},  // decimal, never octal
        {"127.010.0.001", "127.10.0.1", 0x7F0A0001},
        {"000.000.000.000", "0.0.0.0", 0},
        {"255.255.255.255", "255.255.255.255", 0xFFFFFFFF},
        {"127.0.0.009", "127.0.0.9", 0x7F000009},  // 9 is not an octal digit, but fine in decimal
    };
    for (const auto& c : cases) {
        const auto address = Ipv4Address::parse(QString::fromLatin1(c.text));
        // ASSERT and not EXPECT, because the next two lines dereference the optional.
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->toString(), QLatin1String(c.normalised));
        EXPECT_EQ(address->toUInt32(), c.value) << c.text;
    }
}

// The refused texts cover short forms and a bare number, and missing, empty or extra parts. They
// also cover parts above 255 or longer than three digits, signs, spaces, hex, a port, a name,
// IPv6, and trailing newline or NUL. The last two are digits outside ASCII, which a Unicode-aware
// digit test would accept.
TEST(Ipv4Address, RefusesEverythingElse) {
    const QString refused[] = {
        QStringLiteral(""),
        QStringLiteral("127.1"),  // a short form
        QStringLiteral("127.0.1"),
        QStringLiteral("2130706433"),
        QStringLiteral("127.0.0.1."),
        QStringLiteral(".127.0.0.1"),
        QStringLiteral("127..0.1"),
        QStringLiteral("1.2.3.4.5"),
        QStringLiteral("256.0.0.1"),
        QStringLiteral("1.2.3.999"),
        QStringLiteral("0127.0.0.1"),  // four digits, even if the value fits
        QStringLiteral("+1.2.3.4"),
        QStringLiteral("1.-2.3.4"),
        QStringLiteral(" 127.0.0.1"),
        QStringLiteral("127.0.0.1 "),
        QStringLiteral("127.0. 0.1"),
        QStringLiteral("0x7f.0.0.1"),
        QStringLiteral("127.0.0.1:4370"),
        QStringLiteral("localhost"),
        QStringLiteral("::1"),
        QStringLiteral("127.0.0.1\n"),
        QStringLiteral("127.0.0.1") + QChar(0),
        QString::fromUtf8("\xef\xbc\x91\x32\x37.0.0.1"),  // a full-width digit one
        QString::fromUtf8("\xd9\xa1.2.3.4"),              // an Arabic-Indic digit one
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(Ipv4Address::parse(text).has_value()) << text.toStdString();
    }
}

TEST(Ipv4Address, TellsTheAddressesThatNameNoOneHostFromUnicastOnes) {
    struct Case {
        const char* text;
        Ipv4Kind kind;
    };
    // Each kind at its edges, next to the unicast addresses around it.
    const Case cases[] = {
        {"0.0.0.0", Ipv4Kind::ThisNetwork},       {"0.255.255.255", Ipv4Kind::ThisNetwork},
        {"1.0.0.0", Ipv4Kind::Unicast},           {"127.0.0.1", Ipv4Kind::Unicast},
        {"223.255.255.255", Ipv4Kind::Unicast},   {"224.0.0.0", Ipv4Kind::Multicast},
        {"239.255.255.255", Ipv4Kind::Multicast}, {"240.0.0.0", Ipv4Kind::Reserved},
        {"255.255.255.254", Ipv4Kind::Reserved},  {"255.255.255.255", Ipv4Kind::Broadcast},
        {"192.168.1.255", Ipv4Kind::Unicast},  // a subnet's broadcast is not told by the address
    };
    for (const auto& c : cases) {
        const auto address = Ipv4Address::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->kind(), c.kind) << c.text;
    }
}

TEST(Ipv4Address, LoopbackIsAllOf127Slash8AndNothingElse) {
    for (const char* text : {"127.0.0.0", "127.0.0.1", "127.77.4.1", "127.255.255.255"}) {
        EXPECT_TRUE(Ipv4Address::parse(QString::fromLatin1(text))->isLoopback()) << text;
    }
    for (const char* text : {"126.255.255.255", "128.0.0.0", "0.0.0.0", "192.168.1.201"}) {
        EXPECT_FALSE(Ipv4Address::parse(QString::fromLatin1(text))->isLoopback()) << text;
    }
}

// The texts carry no leading zeros, so going value to address to text must give back exactly the
// text that was parsed.
TEST(Ipv4Address, FromItsValueIsTheAddressThatParsesToIt) {
    for (const char* text : {"0.0.0.0", "127.10.3.7", "255.255.255.255"}) {
        const auto parsed = Ipv4Address::parse(QString::fromLatin1(text));
        ASSERT_TRUE(parsed.has_value()) << text;
        const Ipv4Address built = Ipv4Address::fromUInt32(parsed->toUInt32());
        EXPECT_EQ(built, *parsed) << text;
        EXPECT_EQ(built.toString(), QLatin1String(text));
    }
}

}  // namespace
}  // namespace pairvane
