// Every seed of the state-file fuzz corpus and every input that ever broke it, run through the
// fuzzer's own checks, so the normal build notices when a fixed fault comes back.

#include "fuzz/state_file_check.h"
#include "tests/support/fuzz_replay.h"

namespace pairvane::fuzz {
namespace {

TEST(StateFileFuzzReplay, SeedsAndPastFindingsPassTheChecks) {
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "state_file", checkStateFile);
}

}  // namespace
}  // namespace pairvane::fuzz
