#!/usr/bin/env bash
# Builds the "bench" preset (Release, in build-bench) and runs pairvane-bench, which prints its
# figures as one Markdown table: each one measured side by side with its floor in the same run.
# Options go to pairvane-bench (see scripts/bench.sh --help). The run takes about five minutes on a
# 2-core machine, after the build.
#
# The benchmark talks to loopback addresses only: emulators on 127.0.0.1 with free ports, a
# silent listener on 127.77.255.31:4370, nothing at all on 127.77.255.32:4370, its delay line's
# ends on 127.77.255.41, .42 and .43 and the site tool's labs on 127.10.200.0 to 127.10.211.255.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" bench >/dev/null

# Offscreen unless the caller picks a platform, e.g. QT_QPA_PLATFORM=xcb under xvfb-run.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The state file of the emulator that makes its writes durable must lie on a real disk: the
# build folder does.
exec "$build/bench/pairvane-bench" --disk-dir "$build" "$@"
