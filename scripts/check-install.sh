#!/usr/bin/env bash
# Builds the .deb from a build folder, installs it on this machine, and checks what it installed:
# the metainfo and desktop entry validate, the icons are in place, the emulator answers --help and
# the program starts (offscreen) from the installed path. Usage: scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

rm -f "$build"/pairvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pairvane_*.deb)
echo "built $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --reinstall "$deb" >/dev/null

appstreamcli validate --no-net /usr/share/metainfo/com.tallygate.Pairvane.metainfo.xml
desktop-file-validate /usr/share/applications/com.tallygate.Pairvane.desktop
for size in 16 24 32 48 64 128; do
    test -f "/usr/share/icons/hicolor/${size}x${size}/apps/com.tallygate.Pairvane.png"
done
test -f /usr/share/icons/hicolor/scalable/apps/com.tallygate.Pairvane.svg

/usr/bin/pairvane-emulator --help | grep -q -- "--listen"
# The program has no way to be told to quit: it must still be running when the time is up.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/pairvane 2>/dev/null || status=$?
if [ "$status" -ne 124 ]; then
    echo "pairvane ended with status $status instead of running until stopped" >&2
    exit 1
fi
echo "install check passed: $(dpkg-query -W -f='${Package} ${Version}' pairvane)"
