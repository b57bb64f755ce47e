// Every seed of the fuzz corpus and every input that ever broke a fuzz target, run through the
// fuzzers' own checks, so the normal build notices when a fixed fault comes back.

#include "tests/support/fuzz_replay.h"
#include "fuzz/fuzz_checks.h"

namespace pairvane::fuzz {
namespace {

TEST(FuzzReplay, RequestInputsPassTheRequestChecks) {
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "request", checkRequestStream);
}

TEST(FuzzReplay, ReplyInputsPassTheReplyChecks) {
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "reply", checkReplyStream);
}

}  // namespace
}  // namespace pairvane::fuzz
