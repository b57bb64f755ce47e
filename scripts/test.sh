#!/usr/bin/env bash
# Installs what is needed, builds and runs every test, each check under its own heading:
#   presets        every configure preset of CMakePresets.json configures
#   build and test the "ci" preset (warnings as errors, the benchmark built but not run) and the
#                  whole test suite
#   package        the .deb: lintian without errors or warnings, AppStream metainfo
#                  (appstreamcli --pedantic), desktop entry, installed and started
#   Release        the "release" and "release-clang" presets (GCC and clang, -O3), tests
#                  included, build without warnings
#   Debian flags   the "debian" preset with dpkg-buildflags' flags builds without warnings
#   fuzz           a short run of each protocol fuzzer ("fuzz" preset)
#   sanitizers     the suite again under AddressSanitizer and UndefinedBehaviorSanitizer ("asan")
# FUZZ_SECONDS sets the fuzzing time per target (default 60); SANITIZE=0 skips the sanitizer pass;
# OTHER_BUILDS=0 skips the two Release builds and the Debian-flags build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
cd "$root"

"$root/scripts/install-deps.sh"

step() {
    echo "== $1"
    step_started=$SECONDS
}
took() {
    echo "   ($(( SECONDS - step_started )) s)"
}

step "presets"
# Configuring the presets that are not built below catches a broken one early. A preset's own
# folder is build-PRESET.
for preset in dev bench; do
    cmake --preset "$preset" >/dev/null
done
took

step "build and test (warnings as errors)"
"$root/scripts/build.sh" ci
ctest --preset ci -j "$(nproc)"
took

step "package: lintian, AppStream, desktop entry, install and start"
"$root/scripts/check-install.sh" "$root/build-ci"
took

if [ "${OTHER_BUILDS:-1}" != 0 ]; then
    step "Release build with GCC, tests included (warnings as errors)"
    "$root/scripts/build.sh" release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    took

    step "Release build with clang, tests included (warnings as errors)"
    "$root/scripts/build.sh" release-clang -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    took

    step "build with Debian's flags (dpkg-buildflags), tests included (warnings as errors)"
    # CMake reads CXXFLAGS and LDFLAGS when it first configures a folder; CPPFLAGS it does not
    # read at all, so they go with CXXFLAGS, as Debian's own CMake helper does.
    (
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
        LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
        export CXXFLAGS LDFLAGS
        rm -rf "$root/build-debian"
        "$root/scripts/build.sh" debian -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    )
    took
fi

step "fuzz"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
took

if [ "${SANITIZE:-1}" != 0 ]; then
    step "sanitizer build and test"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    "$root/scripts/build.sh" asan
    ctest --preset asan -j "$(nproc)"
    took
fi
