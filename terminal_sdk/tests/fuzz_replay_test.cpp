// Every seed of the fuzz corpus and every input that ever broke a fuzz target, run through the
// fuzzers' own checks, so the normal build notices when a fixed fault comes back.

#include "fuzz/fuzz_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace pairvane::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::vector<std::uint8_t> contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const char* side, std::string (*check)(std::span<const std::uint8_t>)) {
    const fs::path root = PAIRVANE_FUZZ_DIR;
    const auto seeds = inputsIn(root / "corpus" / side);
    ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << side;
    auto inputs = seeds;
    const auto found = inputsIn(root / "regressions" / side);
    inputs.insert(inputs.end(), found.begin(), found.end());
    for (const auto& file : inputs) {
        EXPECT_EQ(check(contents(file)), "") << file;
    }
}

TEST(FuzzReplay, RequestInputsPassTheRequestChecks) {
    replay("request", checkRequestStream);
}

TEST(FuzzReplay, ReplyInputsPassTheReplyChecks) {
    replay("reply", checkReplyStream);
}

}  // namespace
}  // namespace pairvane::fuzz
