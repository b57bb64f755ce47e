// Every seed of the state-file fuzz corpus and every input that ever broke it, run through the
// fuzzer's own checks, so the normal build notices when a fixed fault comes back.

#include "fuzz/state_file_check.h"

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

TEST(StateFileFuzzReplay, SeedsAndPastFindingsPassTheChecks) {
    const fs::path root = PAIRVANE_FUZZ_DIR;
    auto inputs = inputsIn(root / "corpus" / "state_file");
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for the state file";
    const auto found = inputsIn(root / "regressions" / "state_file");
    inputs.insert(inputs.end(), found.begin(), found.end());
    for (const auto& file : inputs) {
        EXPECT_EQ(checkStateFile(contents(file)), "") << file;
    }
}

}  // namespace
}  // namespace pairvane::fuzz
