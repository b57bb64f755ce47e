#!/usr/bin/env bash
# Remakes docs/screenshot.png and docs/screenshot-dark.png: the real window under Xvfb, after a
# connect to an emulator on a loopback address, so the log shows a terminal report; the second
# picture under a dark desktop palette, to see that the skin keeps everything readable there.
# Then docs/site-window.png and docs/site-window-dark.png: the site window on a lab of twelve
# emulated terminals, two of them with a fault, after a discover and an apply to nine of them; the
# lab is made anew for each picture, since the apply writes to it.
# PRESET=ci makes them from the build-ci folder instead of build-release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-release}
build=$root/build-$preset
address=127.0.0.50
lab=127.0.2.1-127.0.2.12
lab_size=12

"$root/scripts/install-deps.sh" --gui
TARGETS="pairvane-emulator pairvane-screenshot pairvane-site-screenshot" \
    "$root/scripts/build.sh" "$preset"

work=$(mktemp -d)
emulator=""
lab_emulator=""
stop() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap 'stop "$emulator" "$lab_emulator"; rm -rf "$work"' EXIT

# Waits until FILE holds COUNT "listening on" lines, while process PID runs (its log: LOG).
wait_listening() {
    local file=$1 count=$2 pid=$3 log=$4
    for _ in $(seq 200); do
        [ "$(grep -c "^listening on" "$file")" -ge "$count" ] && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$log"; exit 1; }
        sleep 0.05
    done
    echo "the emulator did not listen within 10 s" >&2
    cat "$log" >&2
    exit 1
}

"$build/emulator/pairvane-emulator" --listen "$address:4370" --state "$work/terminal-state.json" \
    >"$work/stdout" 2>"$work/emulator.log" &
emulator=$!
wait_listening "$work/stdout" 1 "$emulator" "$work/emulator.log"

shoot() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" \
        "$build/tools/pairvane-screenshot" --address "$address" "$@"
}
shoot --output "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
shoot --dark --output "$root/docs/screenshot-dark.png"
echo "wrote docs/screenshot-dark.png"
stop "$emulator"
emulator=""

# A fresh lab: one write refused on .4, a terminal that answers only "busy" on .7.
start_lab() {
    stop "$lab_emulator"
    rm -rf "$work/lab"
    "$build/emulator/pairvane-emulator" --lab "$lab" --state-dir "$work/lab" \
        --faults-at "127.0.2.4=--reject-write AntiPassbackOn" --faults-at "127.0.2.7=--busy" \
        >"$work/lab-stdout" 2>"$work/lab.log" &
    lab_emulator=$!
    wait_listening "$work/lab-stdout" "$lab_size" "$lab_emulator" "$work/lab.log"
}
shoot_site() {
    start_lab
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
        "$build/tools/pairvane-site-screenshot" --range "$lab" "$@"
}
shoot_site --output "$root/docs/site-window.png"
echo "wrote docs/site-window.png"
shoot_site --dark --output "$root/docs/site-window-dark.png"
echo "wrote docs/site-window-dark.png"
