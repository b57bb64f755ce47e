#!/usr/bin/env bash
# Builds the libFuzzer targets (the codec's, the backup file's) with clang and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS]. The build goes to build-fuzz (preset "fuzz").
# Exits non-zero when a target finds an input that breaks it; the input is kept under
# BUILD/findings/ and belongs in fuzz/regressions/<request|reply|backup>/ once the fault is fixed.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

"$root/scripts/build.sh" fuzz

status=0
# Each target with the name of its seed folder under fuzz/corpus (and fuzz/regressions).
for pair in fuzz_request_decode:request fuzz_reply_decode:reply fuzz_backup_file:backup; do
    target=${pair%%:*}
    side=${pair#*:}
    # New inputs go to a scratch corpus in the build folder; the checked-in seeds stay as they are.
    corpus="$build/corpus/$side"
    findings="$build/findings/$side"
    mkdir -p "$corpus" "$findings"
    seeds=("$root/fuzz/corpus/$side")
    if [ -d "$root/fuzz/regressions/$side" ]; then
        seeds+=("$root/fuzz/regressions/$side")
    fi
    echo "== $target for ${seconds} s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8300 \
        -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "${seeds[@]}"; then
        echo "$target found an input that breaks it; see $findings" >&2
        status=1
    fi
done
exit $status
