#!/usr/bin/env bash
# Installs what is needed, builds, starts a terminal emulator on 127.0.0.1:4370 and opens the
# window. Type 127.0.0.1 in the address field and click "Connect".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release

gui_args=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || gui_args=(--gui)
"$root/scripts/install-deps.sh" "${gui_args[@]}"
# The three programs and what installing them needs (not the tests): every build-release command
# of the README works after this.
TARGETS="pairvane_installable" "$root/scripts/build.sh" release

state_dir="$build/demo"
mkdir -p "$state_dir"
"$build/emulator/pairvane-emulator" --listen 127.0.0.1:4370 --state "$state_dir/terminal-state.json" \
    2>"$state_dir/emulator.log" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null; wait "$emulator" 2>/dev/null || true' EXIT

echo "Terminal emulator: 127.0.0.1:4370 (state $state_dir/terminal-state.json, log $state_dir/emulator.log)"
echo "In the window, type the address 127.0.0.1 and click Connect."
if [ "${#gui_args[@]}" -gt 0 ]; then
    echo "No display here: the window runs under Xvfb, out of sight. Stop with Ctrl+C."
    xvfb-run -a "$build/app/pairvane"
else
    "$build/app/pairvane"
fi
