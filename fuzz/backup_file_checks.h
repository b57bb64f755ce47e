#pragma once

// The body of the backup file's fuzz target, kept apart from libFuzzer's entry point so the
// normal test build can replay the seeds through exactly the same checks.

#include <cstdint>
#include <span>
#include <string>

namespace pairvane::fuzz {

// Reads the bytes as a backup file and checks what the reader promises: every entry it returns
// has a valid address, only the profile's options, each once, and a usable one holds at least
// one; and the same bytes cut at their last line break read no more entries than the whole.
// Returns an empty string when every property held, or what broke.
std::string checkBackupFile(std::span<const std::uint8_t> bytes);

}  // namespace pairvane::fuzz
