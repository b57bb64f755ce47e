// Terminal addresses: four decimal parts and nothing else.

#include "terminal_sdk/ipv4_address.h"

#include <gtest/gtest.h>

namespace pairvane {
namespace {

TEST(Ipv4Address, AcceptsFourDecimalPartsAndDropsLeadingZeros) {
    struct Case {
        QString text;
        QString normalised;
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
        const auto address = Ipv4Address::parse(c.text);
        ASSERT_TRUE(address.has_value()) << c.text.toStdString();
        EXPECT_EQ(address->toString(), c.normalised);
        EXPECT_EQ(address->toUInt32(), c.value) << c.text.toStdString();
    }
}

TEST(Ipv4Address, RefusesEverythingElse) {
    const QString refused[] = {
        "",
        "127.1",  // a short form
        "127.0.1",
        "2130706433",
        "127.0.0.1.",
        ".127.0.0.1",
        "127..0.1",
        "1.2.3.4.5",
        "256.0.0.1",
        "1.2.3.999",
        "0127.0.0.1",  // four digits, even if the value fits
        "+1.2.3.4",
        "1.-2.3.4",
        " 127.0.0.1",
        "127.0.0.1 ",
        "127.0. 0.1",
        "0x7f.0.0.1",
        "127.0.0.1:4370",
        "localhost",
        "::1",
        "127.0.0.1\n",
        QString("127.0.0.1") + QChar(0),
        QString::fromUtf8("\xef\xbc\x91\x32\x37.0.0.1"),  // a full-width digit one
        QString::fromUtf8("\xd9\xa1.2.3.4"),              // an Arabic-Indic digit one
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(Ipv4Address::parse(text).has_value()) << text.toStdString();
    }
}

}  // namespace
}  // namespace pairvane
