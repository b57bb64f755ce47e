// Every seed of the site parsers' fuzz corpus and every input that ever broke one of their fuzz
// targets, run through the fuzzers' own checks, so the normal build notices a fault come back.

#include "fuzz/site_fuzz_checks.h"
#include "tests/support/fuzz_replay.h"

namespace pairvane::fuzz {
namespace {

TEST(SiteFuzzReplay, InventoryInputsPassTheInventoryChecks) {
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "inventory", checkInventory);
}

TEST(SiteFuzzReplay, RangeInputsPassTheRangeChecks) {
    testing::replayFuzzInputs(PAIRVANE_FUZZ_DIR, "address_range", checkAddressRanges);
}

}  // namespace
}  // namespace pairvane::fuzz
