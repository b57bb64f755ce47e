// libFuzzer entry: the bytes of the emulator's state file, as it reads them at start and restart.

#include "fuzz/state_file_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = pairvane::fuzz::checkStateFile({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_state_file: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
