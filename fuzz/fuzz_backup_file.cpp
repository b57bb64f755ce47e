// libFuzzer entry: a backup file as restore reads it, whole, cut short or hostile.

#include "fuzz/backup_file_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = pairvane::fuzz::checkBackupFile({data, size});
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_backup_file: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
