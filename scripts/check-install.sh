#!/usr/bin/env bash
# Builds the .deb from a build folder, checks it with lintian (any error or warning fails), installs
# it on this machine, and checks what it installed: the metainfo and desktop entry validate, the
# icons, manual pages and documentation are in place, the emulator answers --help and --version
# and the program starts (offscreen) from the installed path.
# Usage: scripts/check-install.sh [BUILD_DIR] (default build-ci, the folder scripts/test.sh builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-ci}" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
app_id=com.tallygate.pairvane

rm -f "$build"/pairvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pairvane_*.deb)
echo "built $(basename "$deb")"

echo "-- lintian"
# Info tags are shown too, for the record; only errors and warnings fail.
lintian --fail-on error,warning --display-info "$deb"

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --reinstall "$deb" >/dev/null

echo "-- AppStream and desktop entry"
appstreamcli validate --pedantic --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "/usr/share/applications/$app_id.desktop"
for size in 16 24 32 48 64 128; do
    test -f "/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
test -f "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"

echo "-- documentation"
for doc in /usr/share/doc/pairvane/copyright /usr/share/doc/pairvane/changelog.gz \
    /usr/share/man/man1/pairvane.1.gz /usr/share/man/man1/pairvane-emulator.1.gz \
    /usr/share/man/man1/pairvane-site.1.gz; do
    test -f "$doc" || { echo "missing $doc" >&2; exit 1; }
done

echo "-- the installed programs"
/usr/bin/pairvane-emulator --help | grep -q -- "--listen"
/usr/bin/pairvane-site --help | grep -q -- "discover"
version=$(dpkg-query -W -f='${Version}' pairvane)
emulator_version=$(/usr/bin/pairvane-emulator --version)
if [ "$emulator_version" != "pairvane-emulator $version" ]; then
    echo "pairvane-emulator --version says \"$emulator_version\", the package is $version" >&2
    exit 1
fi
# The program has no way to be told to quit: it must still be running when the time is up.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/pairvane 2>/dev/null || status=$?
if [ "$status" -ne 124 ]; then
    echo "pairvane ended with status $status instead of running until stopped" >&2
    exit 1
fi
echo "install check passed: pairvane $version"
