#!/usr/bin/env bash
# Runs the command lines of README.md's ```sh blocks in the order the README gives them, as a new
# user would after scripts/run-demo.sh, so that the README cannot drift from the programs.
# Usage: scripts/check-readme.sh [BUILD_DIR] (default build-ci)
#
# The lines run in a scratch folder where build-release is a link to BUILD_DIR. Some lines are
# skipped, each with its reason below (they install packages, open the window, build or measure
# for minutes, or are the test command itself). The rest are adapted to the tests' rule on
# addresses, and to nothing else:
#   - 127.0.1.x becomes 127.10.240.x and 127.0.0.2-9 become 127.10.241.2-9, and an emulator
#     given no --listen listens on 127.10.241.1: the README's own addresses stay free for a lab
#     of yours, and nothing here ever listens on 127.0.0.1-9 port 4370;
#   - any other address left in a line (not loopback) skips it;
#   - cmake --install installs under a scratch DESTDIR, not into the machine.
# A line that starts an emulator is run until it prints "listening on"; one that ends in & keeps
# running until the end, as in the README's shell, the others are stopped with SIGTERM and must
# end with status 0. Every other line must end with status 0, or with a status the README
# documents for it (plan 0 or 2; apply and restore 0 or 1: the README's lab refuses a write on
# purpose).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-ci}" && pwd)
readme=${README:-$root/README.md}  # README=FILE checks another file, e.g. a broken copy
step_timeout=300
listen_timeout=20

work=$(mktemp -d)
background=()
cleanup() {
    local pid
    for pid in "${background[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
ln -s "$build" "$work/build-release"

# The command lines: continuation lines joined, one per line.
commands() {
    awk '
        /^```sh[[:space:]]*$/ { inside = 1; next }
        /^```/ { inside = 0; next }
        !inside { next }
        {
            line = $0
            if (pending != "") { sub(/^[[:space:]]+/, "", line); line = pending " " line }
            if (line ~ /\\$/) {
                pending = substr(line, 1, length(line) - 1)
                sub(/[[:space:]]+$/, "", pending)
                next
            }
            pending = ""
            print line
        }' "$readme"
}

skip_reason() {
    case "$1" in
        scripts/run-demo.sh*) echo "installs packages and opens the window, which waits for a person" ;;
        scripts/test.sh*) echo "the test command itself" ;;
        "cmake --preset dev &&"*) echo "builds and tests the dev preset for tens of minutes (the test command configures it)" ;;
        scripts/build.sh*) echo "builds a whole preset with its tests (the test command's Release step does)" ;;
        scripts/check-install.sh*) echo "installs the package on this machine (the test command's package step runs it)" ;;
        scripts/bench.sh*) echo "builds the bench preset first, and measures for minutes on a quiet machine" ;;
        *) return 1 ;;
    esac
}

adapted() {
    local line=$1
    line=$(sed -E 's/127\.0\.1\./127.10.240./g; s/127\.0\.0\.([2-9])([^0-9]|$)/127.10.241.\1\2/g' <<<"$line")
    if [[ $line == *pairvane-emulator* && $line != *--listen* && $line != *--lab* &&
          $line != *--help* && $line != *--version* ]]; then
        line=${line/pairvane-emulator/pairvane-emulator --listen 127.10.241.1}
    fi
    echo "$line"
}

# Every IPv4 address in the line is one of the check's own.
only_own_addresses() {
    local address
    for address in $(grep -oE '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+' <<<"$1" || true); do
        [[ $address == 127.10.240.* || $address == 127.10.241.* ]] || return 1
    done
}

allowed_statuses() {
    case "$1" in
        *"pairvane-site plan"*) echo "0 2" ;;
        *"pairvane-site apply"* | *"pairvane-site restore"*) echo "0 1" ;;
        *) echo "0" ;;
    esac
}

ran=0
skipped=0
failed=0
n=0
fail() {
    echo "FAILED: $1" >&2
    sed 's/^/    | /' "$2" >&2 || true
    failed=$((failed + 1))
}

while IFS= read -r line; do
    command=$(sed -E 's/[[:space:]]+#[[:space:]].*$//; s/^[[:space:]]+//; s/[[:space:]]+$//' <<<"$line")
    [[ -z $command || $command == \#* ]] && continue
    n=$((n + 1))
    if reason=$(skip_reason "$command"); then
        echo "skipped: $command  ($reason)"
        skipped=$((skipped + 1))
        continue
    fi
    run=$(adapted "$command")
    if ! only_own_addresses "$run"; then
        echo "skipped: $command  (talks to an address the tests keep out of)"
        skipped=$((skipped + 1))
        continue
    fi
    log=$work/.step-$n.log
    if [[ $run == *cmake\ --install* ]]; then
        run="DESTDIR=$work/stage $run"
    fi
    ran=$((ran + 1))

    if [[ $run == *pairvane-emulator* && $run != *--help* && $run != *--version* ]]; then
        keep=0
        if [[ $run == *"&" ]]; then
            keep=1
            run=${run%&}
        fi
        (cd "$work" && exec bash -c "exec $run" >"$log.out" 2>>"$log") &
        pid=$!
        background+=("$pid")
        for ((i = 0; i < listen_timeout * 10; i++)); do
            grep -q "^listening on" "$log.out" 2>/dev/null && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if ! grep -q "^listening on" "$log.out" 2>/dev/null; then
            fail "$command: no \"listening on\" within $listen_timeout s ($run)" "$log"
            continue
        fi
        if [ "$keep" = 0 ]; then
            kill -TERM "$pid"
            status=0
            wait "$pid" || status=$?
            if [ "$status" -ne 0 ]; then
                fail "$command: ended with status $status on SIGTERM ($run)" "$log"
                continue
            fi
        fi
        echo "ran: $command  (listening$([ "$keep" = 1 ] && echo ", kept running"))"
        continue
    fi

    status=0
    (cd "$work" && timeout "$step_timeout" bash -c "$run") >"$log" 2>&1 || status=$?
    if [[ " $(allowed_statuses "$run") " != *" $status "* ]]; then
        fail "$command: status $status ($run)" "$log"
        continue
    fi
    echo "ran: $command  (status $status)"
done < <(commands)

echo "README commands: $ran ran, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
