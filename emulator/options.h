#pragma once

// The options this terminal knows, the rule each value must pass, and the values it leaves the
// factory with. Option names are case-sensitive; values are kept exactly as written.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairvane::emulator {

using OptionValues = std::map<std::string, std::string, std::less<>>;

// Every known option name, in a fixed order.
const std::vector<std::string>& knownOptionNames();

bool isKnownOption(std::string_view name);

// Nothing when `value` is acceptable for the known option `name`; otherwise the reason a person
// reads in the REJECTED reply, e.g. "value must be 0 or 1". Unknown names are the caller's to
// refuse.
std::optional<std::string> rejectionReason(std::string_view name, std::string_view value);

// Deliberately not the installer's role profile, so that writing the profile visibly changes the
// terminal.
const OptionValues& factoryOptions();

}  // namespace pairvane::emulator
