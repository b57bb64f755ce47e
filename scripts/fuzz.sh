#!/usr/bin/env bash
# Builds the codec's libFuzzer targets with clang and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS]. The build goes to build-fuzz (preset "fuzz").
# Exits non-zero when a target finds an input that breaks it; the input is kept under
# BUILD/findings/ and belongs in fuzz/regressions/<request|reply>/ once the fault is fixed.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

"$root/scripts/build.sh" fuzz

status=0
for side in request reply; do
    # New inputs go to a scratch corpus in the build folder; the checked-in seeds stay as they are.
    corpus="$build/corpus/$side"
    findings="$build/findings/$side"
    mkdir -p "$corpus" "$findings"
    echo "== fuzz_${side}_decode for ${seconds} s"
    if ! "$build/fuzz/fuzz_${side}_decode" -max_total_time="$seconds" -max_len=8300 \
        -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "$root/fuzz/corpus/$side" "$root/fuzz/regressions/$side"; then
        echo "fuzz_${side}_decode found an input that breaks it; see $findings" >&2
        status=1
    fi
done
exit $status
