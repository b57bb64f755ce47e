#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the test suite, the .deb installed and
# started, a short run of each protocol fuzzer, and the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# FUZZ_SECONDS sets the fuzzing time per target (default 60); SANITIZE=0 skips the sanitizer pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen

"$root/scripts/install-deps.sh"

echo "== build and test"
"$root/scripts/build.sh" "$root/build" -DPAIRVANE_TESTS=ON
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" --timeout 300

echo "== package, install and start"
"$root/scripts/check-install.sh" "$root/build"

echo "== fuzz"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"

if [ "${SANITIZE:-1}" != 0 ]; then
    echo "== sanitizer build and test"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    BUILD_TYPE=Debug "$root/scripts/build.sh" "$root/build-asan" -DPAIRVANE_TESTS=ON -DPAIRVANE_SANITIZE=ON
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)" --timeout 600
fi
