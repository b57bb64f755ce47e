/*
 * Checks the emulator's option table against the installer's role profile, which serves both as
 * the list of names the table must hold and as one set of values every rule must accept.
 * rejectionReason is the single entry point: it returns nullopt for an accepted value and a
 * non-empty reason otherwise, for known and unknown names alike. The tests check that the table's
 * names match the profile and that each factory value passes its own rule. A table of rows then
 * probes each rule at its edges, and one exact reason text is pinned.
 */
#include "emulator/options.h"

#include <gtest/gtest.h>

#include <string>

namespace pairvane::emulator {
namespace {

// What the installer's role profile writes; every one of these must be taken.
const OptionValues kRoleProfile = {
    {"ExtWiegandInFmt", "26"},
    {"WiegandFmt", "PEEEEEEEEEEEEOOOOOOOOOOOOP"},
    {"~ExtWGInFunOn", "1"},
    {"ExtWGInPulseWidth", "100"},
    {"WGPulseInterval", "1000"},
    {"ExtWGInBitsCount", "26"},
    {"~APBFO", "1"},
    {"AntiPassbackOn", "4"},
    {"Encryption", "0"},
    {"~ACWiegand", "1"},
    {"WiegandID", "0"},
};

// Equal counts plus every distinct profile name being known together mean the known set is exactly
// these names.
TEST(Options, KnowsExactlyTheRoleProfileOptions) {
    ASSERT_EQ(knownOptionNames().size(), kRoleProfile.size());
    for (const auto& [name, value] : kRoleProfile) {
        EXPECT_TRUE(isKnownOption(name)) << name;
        EXPECT_EQ(rejectionReason(name, value), std::nullopt) << name << " = " << value;
    }
    // Both values of this flag must pass, since each terminal takes one of the two.
    EXPECT_EQ(rejectionReason("~ACWiegand", "0"), std::nullopt);  // the other role
    EXPECT_FALSE(isKnownOption("wiegandid"));                     // names are case-sensitive
    EXPECT_FALSE(isKnownOption(""));
}

// Each known name needs a factory value that passes its own rule, and at least 3 of them must
// differ from the profile, so that applying the profile visibly changes a factory terminal.
TEST(Options, FactoryValuesPassTheirRulesAndDifferFromTheRoleProfile) {
    int differences = 0;
    for (const std::string& name : knownOptionNames()) {
        const auto it = factoryOptions().find(name);
        ASSERT_NE(it, factoryOptions().end()) << name;
        EXPECT_EQ(rejectionReason(name, it->second), std::nullopt) << name;
        // kRoleProfile.at would throw on a known name missing from the profile; the first test
        // rules that out.
        differences += it->second != kRoleProfile.at(name) ? 1 : 0;
    }
    EXPECT_GE(differences, 3);
}

// PrintTo quotes the value so that an empty string or a leading space shows in a failure.
struct RuleCase {
    const char* name;
    std::string value;
    bool accepted;
    friend void PrintTo(const RuleCase& c, std::ostream* os) {
        *os << c.name << " = \"" << c.value << '"';
    }
};

class OptionRule : public ::testing::TestWithParam<RuleCase> {};

// Only the presence of a non-empty reason is checked here, not its wording; the exact text is
// pinned further down.
TEST_P(OptionRule, AcceptsOrRejectsWithAReason) {
    const RuleCase& c = GetParam();
    const auto reason = rejectionReason(c.name, c.value);
    if (c.accepted) {
        EXPECT_EQ(reason, std::nullopt) << c.name << " = \"" << c.value << '"';
    } else {
        ASSERT_TRUE(reason.has_value()) << c.name << " = \"" << c.value << '"';
        EXPECT_FALSE(reason->empty());
    }
}

// Rows sit on both sides of each bound: ExtWiegandInFmt passes at 64 but fails at 0 and 65,
// WiegandID at 65535 but not 65536, and WiegandFmt at 64 letters but not 65. Signs, spaces,
// decimals, lowercase letters and a 20-digit number that overflows 64 bits are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRule,
    ::testing::Values(
        // Flags.
        RuleCase{"Encryption", "1", true}, RuleCase{"Encryption", "2", false},
        RuleCase{"~APBFO", "", false}, RuleCase{"~APBFO", "01", false},
        RuleCase{"~ExtWGInFunOn", "true", false},
        // Whole numbers: bounds, digits only, leading zeros harmless.
        RuleCase{"AntiPassbackOn", "0", true}, RuleCase{"AntiPassbackOn", "5", false},
        RuleCase{"ExtWiegandInFmt", "0", false}, RuleCase{"ExtWiegandInFmt", "64", true},
        RuleCase{"ExtWiegandInFmt", "65", false}, RuleCase{"ExtWGInPulseWidth", "007", true},
        RuleCase{"ExtWGInPulseWidth", "10001", false}, RuleCase{"WGPulseInterval", "100000", true},
        RuleCase{"WiegandID", "65535", true}, RuleCase{"WiegandID", "65536", false},
        RuleCase{"WiegandID", "-1", false}, RuleCase{"WiegandID", "+1", false},
        RuleCase{"WiegandID", " 1", false}, RuleCase{"WiegandID", "1.0", false},
        RuleCase{"WiegandID", "99999999999999999999", false}, RuleCase{"WiegandID", "", false},
        // Wiegand layouts.
        RuleCase{"WiegandFmt", "P", true}, RuleCase{"WiegandFmt", std::string(64, 'E'), true},
        RuleCase{"WiegandFmt", std::string(65, 'E'), false}, RuleCase{"WiegandFmt", "", false},
        RuleCase{"WiegandFmt", "peeop", false}, RuleCase{"WiegandFmt", "PEE OP", false},
        // Unknown names are never accepted.
        RuleCase{"NoSuchOption", "1", false}));

// The reason text is compared exactly, because it also appears byte for byte in the handler's
// REJECTED reply.
TEST(Options, FlagReasonIsTheOneInTheProtocolExample) {
    EXPECT_EQ(rejectionReason("~ACWiegand", "2"), "value must be 0 or 1");
}

}  // namespace
}  // namespace pairvane::emulator
