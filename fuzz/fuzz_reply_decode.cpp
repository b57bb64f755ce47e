// libFuzzer entry: reply frames as they would arrive from a socket.

#include "fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = pairvane::fuzz::checkReplyStream({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_reply_decode: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
