#pragma once

// The body of the backup file's fuzz target, kept apart from libFuzzer's entry point so the
// normal test build can replay the seeds through exactly the same checks.

#include <cstdint>
#include <span>
#include <string>

namespace pairvane::fuzz {

// Reads the bytes as a backup file and checks what the reader promises: every entry it returns
// has a valid address, only the profile's options, each once, and a usable one holds at least
// one; and a cut file, cut again at an earlier line break, reads the same entries or one fewer.
// Returns an empty string when every property held, or what broke.
std::string checkBackupFile(std::span<const std::uint8_t> bytes);

}  // namespace pairvane::fuzz
