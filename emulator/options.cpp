/*
 * Checks terminal option values against a fixed table that gives each option a shape, a range and
 * a factory value. find scans the table for an exact, case-sensitive name. rejectionReason uses
 * the entry's shape to check that a Flag is "0" or "1", that an Integer is digits within its
 * range, or that a Wiegand layout has allowed letters and length. knownOptionNames and
 * factoryOptions are each built once from the same table: the names in table order, the values as
 * a map.
 */
#include "emulator/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pairvane::emulator {
namespace {

// min and max bound only Integer options; Flag and WiegandLayout leave them at zero and ignore
// them.
struct Rule {
    enum class Shape { Flag, Integer, WiegandLayout };
    Shape shape;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

struct OptionDefinition {
    std::string name;
    Rule rule;
    std::string factoryValue;
};

// A Wiegand layout names each bit: P parity, E even-parity data, O odd-parity data, C card number,
// F facility code, S site code, X ignored.
constexpr std::string_view kWiegandLetters = "PEOCFSX";
constexpr std::size_t kMaxWiegandBits = 64;

// A function-local static built on first call, so every caller sees a complete table however early
// it runs.
const std::vector<OptionDefinition>& definitions() {
    using K = Rule::Shape;
    static const std::vector<OptionDefinition> all = {
        {"ExtWiegandInFmt", {K::Integer, 1, 64}, "34"},
        {"WiegandFmt", {K::WiegandLayout}, "PEEEEEEEEEEEEEEEEOOOOOOOOOOOOOOOOP"},
        {"~ExtWGInFunOn", {K::Flag}, "0"},
        {"ExtWGInPulseWidth", {K::Integer, 1, 10000}, "100"},
        {"WGPulseInterval", {K::Integer, 1, 100000}, "1000"},
        {"ExtWGInBitsCount", {K::Integer, 1, 64}, "34"},
        {"~APBFO", {K::Flag}, "0"},
        {"AntiPassbackOn", {K::Integer, 0, 4}, "0"},
        {"Encryption", {K::Flag}, "0"},
        {"~ACWiegand", {K::Flag}, "0"},
        {"WiegandID", {K::Integer, 0, 65535}, "0"},
    };
    return all;
}

const OptionDefinition* find(std::string_view name) {
    const auto& all = definitions();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [name](const OptionDefinition& d) { return d.name == name; });
    return it == all.end() ? nullptr : &*it;
}

// Digits only: no sign, no spaces, no leading '+'; leading zeros are harmless ("007" is seven).
std::optional<std::uint32_t> parseDigits(std::string_view value) {
    // Nine digits at most keep the number below 1,000,000,000, inside uint32_t, so from_chars
    // cannot overflow and its result is not checked; an empty value is refused.
    if (value.empty() || value.size() > 9) {
        return std::nullopt;
    }
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

}  // namespace

const std::vector<std::string>& knownOptionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& d : definitions()) {
            result.push_back(d.name);
        }
        return result;
    }();
    return names;
}

bool isKnownOption(std::string_view name) {
    return find(name) != nullptr;
}

std::optional<std::string> rejectionReason(std::string_view name, std::string_view value) {
    const OptionDefinition* definition = find(name);
    if (definition == nullptr) {
        return "unknown option";
    }
    const Rule& rule = definition->rule;
    switch (rule.shape) {
        case Rule::Shape::Flag:
            if (value == "0" || value == "1") {
                return std::nullopt;
            }
            return "value must be 0 or 1";
        // Example: WiegandID with "70000" passes parseDigits but is above 65535 and gets "value
        // must be a whole number from 0 to 65535".
        case Rule::Shape::Integer: {
            const auto number = parseDigits(value);
            if (number && *number >= rule.min && *number <= rule.max) {
                return std::nullopt;
            }
            return "value must be a whole number from " + std::to_string(rule.min) + " to " +
                   std::to_string(rule.max);
        }
        case Rule::Shape::WiegandLayout: {
            // Letters are case-sensitive, so "p" fails; the 34-letter factory layout passes.
            const bool lettersOk = std::all_of(value.begin(), value.end(), [](char c) {
                return kWiegandLetters.find(c) != std::string_view::npos;
            });
            if (!value.empty() && value.size() <= kMaxWiegandBits && lettersOk) {
                return std::nullopt;
            }
            return "value must be 1 to " + std::to_string(kMaxWiegandBits) + " of the letters " +
                   std::string(kWiegandLetters);
        }
    }
    // Reached only if shape holds a value outside the enum.
    return "unknown option";
}

const OptionValues& factoryOptions() {
    static const OptionValues values = [] {
        OptionValues result;
        for (const auto& d : definitions()) {
            result.emplace(d.name, d.factoryValue);
        }
        return result;
    }();
    return values;
}

}  // namespace pairvane::emulator
