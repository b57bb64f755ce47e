#!/usr/bin/env bash
# Remakes docs/screenshot.png and docs/screenshot-dark.png: the real window under Xvfb, after a
# connect to an emulator on a loopback address, so the log shows a terminal report; the second
# picture under a dark desktop palette, to see that the skin keeps everything readable there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
address=127.0.0.50

"$root/scripts/install-deps.sh" --gui
TARGETS="pairvane-emulator pairvane-screenshot" "$root/scripts/build.sh" release

work=$(mktemp -d)
"$build/emulator/pairvane-emulator" --listen "$address:4370" --state "$work/terminal-state.json" \
    >"$work/stdout" 2>"$work/emulator.log" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null; wait "$emulator" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    grep -q "^listening on" "$work/stdout" && break
    kill -0 "$emulator" 2>/dev/null || { cat "$work/emulator.log"; exit 1; }
    sleep 0.05
done

shoot() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" \
        "$build/tools/pairvane-screenshot" --address "$address" "$@"
}
shoot --output "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
shoot --dark --output "$root/docs/screenshot-dark.png"
echo "wrote docs/screenshot-dark.png"
