#pragma once

// The body of the state-file fuzz target, apart from libFuzzer's entry point so the emulator's
// tests replay the seeds through exactly the same checks.

#include <cstdint>
#include <span>
#include <string>

namespace pairvane::fuzz {

// Reads the bytes as the emulator reads its state file. A state it takes must hold only what the
// emulator can answer with (every option known, present and valid; identity texts that fit on the
// wire) and must come back unchanged through writing and reading again; one it refuses must say
// why. Returns an empty string when that held, or what broke.
std::string checkStateFile(std::span<const std::uint8_t> bytes);

}  // namespace pairvane::fuzz
