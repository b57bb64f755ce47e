#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60): the codec's
# request and reply decoders, the site tool's inventory and address range parsers.
# Usage: scripts/fuzz.sh [SECONDS]. The build goes to build-fuzz (preset "fuzz").
# Exits non-zero when a target finds an input that breaks it; the input is kept under
# BUILD/findings/ and belongs in fuzz/regressions/<corpus>/ once the fault is fixed.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

"$root/scripts/build.sh" fuzz

status=0
# target:corpus:largest input
for run in fuzz_request_decode:request:8300 fuzz_reply_decode:reply:8300 \
    fuzz_inventory:inventory:4096 fuzz_address_range:address_range:512; do
    IFS=: read -r target name max_len <<<"$run"
    # New inputs go to a scratch corpus in the build folder; the checked-in seeds stay as they are.
    corpus="$build/corpus/$name"
    findings="$build/findings/$name"
    mkdir -p "$corpus" "$findings" "$root/fuzz/regressions/$name"
    echo "== $target for ${seconds} s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
        -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; then
        echo "$target found an input that breaks it; see $findings" >&2
        status=1
    fi
done
exit $status
