#pragma once

// The bodies of the site tool's parser fuzz targets, kept apart from libFuzzer's entry point so
// the normal test build can replay their corpus and past findings through the same checks. Each
// returns an empty string when every property held, or what broke.

#include <cstdint>
#include <span>
#include <string>

namespace pairvane::fuzz {

// The bytes as an inventory file: parsed, and when accepted, every row a unicast address listed
// once with its role, in file order; the CSV records it was read from survive being written and
// read again.
std::string checkInventory(std::span<const std::uint8_t> bytes);

// The bytes as address ranges, one per line, under a cap taken from the first byte: when
// accepted, no more addresses than the cap, each once, each unicast and inside a range given.
std::string checkAddressRanges(std::span<const std::uint8_t> bytes);

}  // namespace pairvane::fuzz
