#!/usr/bin/env bash
# Configures and builds one of the CMake presets of CMakePresets.json (dev, ci, release,
# release-clang, debian, asan, fuzz, bench) in its folder build-PRESET.
# Usage: scripts/build.sh PRESET [cmake configure options...]
# TARGETS="a b" builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?preset (see cmake --list-presets)}
shift
cd "$root"
cmake --preset "$preset" "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
