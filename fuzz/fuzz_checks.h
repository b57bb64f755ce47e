#pragma once

// The bodies of the codec's fuzz targets, kept apart from libFuzzer's entry point so the normal
// test build can replay the corpus and every past finding through exactly the same checks.

#include <cstdint>
#include <span>
#include <string>

namespace pairvane::fuzz {

// Feeds the bytes to a request reader and decodes every frame it yields. Returns an empty string
// when every property held, or what broke.
std::string checkRequestStream(std::span<const std::uint8_t> bytes);

// The same for the client side: replies, decoded as the answer to every known command.
std::string checkReplyStream(std::span<const std::uint8_t> bytes);

}  // namespace pairvane::fuzz
