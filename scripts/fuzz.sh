#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60): the codec's
# request and reply decoders, the emulator's state file, the site tool's inventory and address
# range parsers, the backup file's reader.
# Usage: scripts/fuzz.sh [SECONDS]. The build goes to build-fuzz (preset "fuzz").
# Exits non-zero when a target finds an input that breaks it; the input is kept under
# BUILD/findings/ and belongs in fuzz/regressions/<corpus>/ once the fault is fixed.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

"$root/scripts/build.sh" fuzz

status=0
# TARGET CORPUS MAX_LEN: the codec's frames are at most 8300 bytes with the piece-size byte; a
# state file is a few kilobytes (the reader refuses more than 1 MiB without parsing it); an
# inventory worth fuzzing fits in 4 KiB and a range line in 512 bytes; a backup in 16 KiB.
while read -r target corpus max_len; do
    # New inputs go to a scratch corpus in the build folder; the checked-in seeds stay as they are.
    scratch="$build/corpus/$corpus"
    findings="$build/findings/$corpus"
    mkdir -p "$scratch" "$findings" "$root/fuzz/regressions/$corpus"
    echo "== $target for ${seconds} s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
        -artifact_prefix="$findings/" -print_final_stats=1 \
        "$scratch" "$root/fuzz/corpus/$corpus" "$root/fuzz/regressions/$corpus"; then
        echo "$target found an input that breaks it; see $findings" >&2
        status=1
    fi
done <<'TARGETS'
fuzz_request_decode request 8300
fuzz_reply_decode reply 8300
fuzz_state_file state_file 16384
fuzz_inventory inventory 4096
fuzz_address_range address_range 512
fuzz_backup_file backup 16384
TARGETS
exit $status
