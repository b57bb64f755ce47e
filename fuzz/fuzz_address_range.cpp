// libFuzzer entry: address ranges as the site tool's discover takes them.

#include "fuzz/site_fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = pairvane::fuzz::checkAddressRanges({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_address_range: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
