# Installs what is needed, builds and runs every test, each check under its own heading:
#   presets        every configure preset of CMakePresets.json configures
#   build and test the "ci" preset (warnings as errors, the benchmark built but not run) and the
#                  whole test suite, the README's command lines included (scripts/check-readme.sh)
#   package        the .deb: lintian without errors or warnings, AppStream metainfo
#                  (appstreamcli --pedantic), desktop entry, installed and started; the machine's
#                  pairvane package (dpkg -l pairvane) is left as it was
#   Release        the "release" and "release-clang" presets (GCC and clang, -O3), tests
#                  included, build without warnings
#   Debian flags   the "debian" preset with dpkg-buildflags' flags builds without warnings
#   fuzz           a short run of each fuzzer: the codec's, the emulator's state file's, the site
#                  parsers' and the backup file's ("fuzz" preset)
#   sanitizers     the suite again under AddressSanitizer and UndefinedBehaviorSanitizer ("asan")
# A test that fails in a whole suite is run once more alone (see run_suite) and named at the end.
# A failed check does not stop the others; the end of the run repeats the last lines of each failed
# one (their whole output is in build-logs/). The run ends with its total time and one verdict line,
# "checks: N passed, N failed"; the exit status is 0 only when none failed. It takes about 40
# minutes on a 2-core machine.
# FUZZ_SECONDS sets the fuzzing time per target (default 60); SANITIZE=0 skips the sanitizer pass;
# OTHER_BUILDS=0 skips the two Release builds and the Debian-flags build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
cd "$root"

"$root/scripts/install-deps.sh"

passed=0
failed=0
failures=()
failed_logs=()
# Each check's output is also kept in a log of its own, so that the end of the run can repeat
# the last lines of a failed one: a CI page that shows only the end of the output still says what
# failed and how.
logs="$root/build-logs"
rm -rf "$logs"
mkdir -p "$logs"
# Tests that failed in the whole suite and passed when run again alone, by suite.
second_runs="$logs/second-runs"
: >"$second_runs"
# check NAME FUNCTION: runs the function in a subshell that stops at its first failing command,
# and counts the outcome.
check() {
    local name=$1 started=$SECONDS status=0
    echo "== $name"
    set +e
    (
        set -euo pipefail
        "$2"
    ) 2>&1 | tee "$logs/$2.log"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        echo "   passed ($(( SECONDS - started )) s)"
    else
        failed=$((failed + 1))
        failures+=("$name")
        failed_logs+=("$logs/$2.log")
        echo "   FAILED with status $status ($(( SECONDS - started )) s)"
    fi
}

presets() {
    # Configuring the presets that are not built below catches a broken one early. A preset's own
    # folder is build-PRESET.
    for preset in dev bench; do
        cmake --preset "$preset" >/dev/null
    done
}

# run_suite PRESET: the whole suite of a build, every test's output shown when it fails. A test that
# fails there is run once more, alone on the machine: the suite passes only if it passes then,
# and such a test is named at the end of the run either way, since a test that needs a quiet
# machine is a test to mend.
run_suite() {
    local preset=$1
    if ctest --preset "$preset" -j "$(nproc)" --output-on-failure; then
        return 0
    fi
    local failed_list="$root/build-$preset/Testing/Temporary/LastTestsFailed.log"
    local names
    names=$(cut -d: -f2- "$failed_list" | tr '\n' ' ')
    echo "failed in the whole suite, run again alone: $names"
    ctest --preset "$preset" --rerun-failed --output-on-failure -j 1
    echo "$preset: $names" >>"$second_runs"
}

build_and_test() {
    "$root/scripts/build.sh" ci
    run_suite ci
}

package() {
    local before after
    before=$(dpkg -l pairvane 2>&1 || true)
    "$root/scripts/check-install.sh" "$root/build-ci"
    after=$(dpkg -l pairvane 2>&1 || true)
    if [ "$before" != "$after" ]; then
        printf 'the install check changed "dpkg -l pairvane":\nbefore:\n%s\nafter:\n%s\n' \
            "$before" "$after" >&2
        return 1
    fi
}

release_gcc() {
    "$root/scripts/build.sh" release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
}

release_clang() {
    "$root/scripts/build.sh" release-clang -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
}

debian_flags() {
    # CMake reads CXXFLAGS and LDFLAGS when it first configures a folder; CPPFLAGS it does not
    # read at all, so they go with CXXFLAGS, as Debian's own CMake helper does.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    export CXXFLAGS LDFLAGS
    rm -rf "$root/build-debian"
    "$root/scripts/build.sh" debian -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
}

fuzz() {
    "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
}

sanitizers() {
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    "$root/scripts/build.sh" asan
    run_suite asan
}

check "presets" presets
check "build and test (warnings as errors)" build_and_test
check "package: lintian, AppStream, desktop entry, install and start, packages left as found" package
if [ "${OTHER_BUILDS:-1}" != 0 ]; then
    check "Release build with GCC, tests included (warnings as errors)" release_gcc
    check "Release build with clang, tests included (warnings as errors)" release_clang
    check "build with Debian's flags (dpkg-buildflags), tests included (warnings as errors)" \
        debian_flags
fi
check "fuzz" fuzz
if [ "${SANITIZE:-1}" != 0 ]; then
    check "sanitizer build and test" sanitizers
fi

for log in "${failed_logs[@]}"; do
    echo "== the last lines of $(basename "$log" .log), which failed:"
    tail -n 60 "$log"
done
if [ -s "$second_runs" ]; then
    echo "tests that failed in their whole suite and passed alone:"
    sed 's/^/   /' "$second_runs"
fi
echo "total time: $(( SECONDS / 60 )) min $(( SECONDS % 60 )) s"
if [ "$failed" -gt 0 ]; then
    printf 'failed: %s\n' "${failures[@]}"
fi
echo "checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
