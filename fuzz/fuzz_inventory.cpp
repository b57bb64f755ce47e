// libFuzzer entry: an inventory file as the site tool reads it.

#include "fuzz/site_fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = pairvane::fuzz::checkInventory({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_inventory: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
