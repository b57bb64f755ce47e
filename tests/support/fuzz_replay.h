#pragma once

// The normal build replays every fuzz target's seed corpus (fuzz/corpus/NAME) and every input that
// once broke it (fuzz/regressions/NAME) through the target's own checks, so a fault found once
// stays fixed. Header only: the replaying tests live in the test folder of each parser's library.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace pairvane::testing {

using FuzzCheck = std::string (*)(std::span<const std::uint8_t>);

inline std::vector<std::filesystem::path> fuzzInputsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
            files.push_back(entry.path());
        }
    }
    return files;
}

// `fuzzDir` is the project's fuzz/ folder; `name` the target's corpus, which must have seeds.
inline void replayFuzzInputs(const std::filesystem::path& fuzzDir, const char* name,
                             FuzzCheck check) {
    auto inputs = fuzzInputsIn(fuzzDir / "corpus" / name);
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << name;
    const auto found = fuzzInputsIn(fuzzDir / "regressions" / name);
    inputs.insert(inputs.end(), found.begin(), found.end());
    for (const auto& file : inputs) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        EXPECT_EQ(check(bytes), "") << file;
    }
}

}  // namespace pairvane::testing
