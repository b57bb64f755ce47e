// Every seed of the site parsers' fuzz corpus and every input that ever broke one of their fuzz
// targets, run through the fuzzers' own checks, so the normal build notices a fault come back.

#include "fuzz/site_fuzz_checks.h"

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

void replay(const char* name, std::string (*check)(std::span<const std::uint8_t>)) {
    const fs::path root = PAIRVANE_FUZZ_DIR;
    auto inputs = inputsIn(root / "corpus" / name);
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << name;
    const auto found = inputsIn(root / "regressions" / name);
    inputs.insert(inputs.end(), found.begin(), found.end());
    for (const auto& file : inputs) {
        EXPECT_EQ(check(contents(file)), "") << file;
    }
}

TEST(SiteFuzzReplay, InventoryInputsPassTheInventoryChecks) {
    replay("inventory", checkInventory);
}

TEST(SiteFuzzReplay, RangeInputsPassTheRangeChecks) {
    replay("address_range", checkAddressRanges);
}

}  // namespace
}  // namespace pairvane::fuzz
