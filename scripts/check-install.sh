#!/usr/bin/env bash
# Builds the .deb from a build folder, checks it with lintian (any error or warning fails), installs
# it on this machine, and checks what it installed: the metainfo and desktop entry validate, the
# icons, manual pages and documentation are in place, the emulator, the site tool and the site
# window answer --help and --version, and both windows start (offscreen) from the installed path.
# The machine's packages end as they were: the package is installed only while the check runs,
# then removed, or, when a pairvane package was installed before, that one (saved first with
# dpkg-repack) is put back, with its manual or automatic mark. The packages the .deb depends on
# stay: they are the ones scripts/install-deps.sh installs anyway.
# Usage: scripts/check-install.sh [BUILD_DIR] (default build-ci, the folder scripts/test.sh builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-ci}" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
app_id=com.tallygate.pairvane
site_gui_id=com.tallygate.pairvane.site

rm -f "$build"/pairvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pairvane_*.deb)
echo "built $(basename "$deb")"

echo "-- lintian"
# Info tags are shown too, for the record; only errors and warnings fail.
lintian --fail-on error,warning --display-info "$deb"

export DEBIAN_FRONTEND=noninteractive
saved=$(mktemp -d)
before=$(dpkg-query -W -f='${db:Status-Abbrev}|${Version}' pairvane 2>/dev/null || true)
case "$before" in
    ""|"un "*|"pn "*)
        echo "-- installing $(basename "$deb") for the check; it is removed afterwards"
        restore() { $sudo apt-get purge -y pairvane >/dev/null; }
        ;;
    "ii "*)
        previous=${before#*|}
        echo "-- pairvane $previous is installed: saving it, installing $(basename "$deb") for" \
            "the check, then putting $previous back"
        command -v dpkg-repack >/dev/null || $sudo apt-get install -y dpkg-repack >/dev/null
        (cd "$saved" && $sudo dpkg-repack pairvane >/dev/null)
        mark=$(apt-mark showauto pairvane)
        restore() {
            $sudo apt-get install -y --allow-downgrades --reinstall "$saved"/pairvane_*.deb >/dev/null
            if [ -n "$mark" ]; then $sudo apt-mark auto pairvane >/dev/null; else $sudo apt-mark manual pairvane >/dev/null; fi
        }
        ;;
    *)
        echo "pairvane is in the dpkg state \"${before%%|*}\": settle it first (dpkg -l pairvane)" >&2
        exit 1
        ;;
esac
put_back() {
    local status=$?
    restore || { echo "could not put the machine's pairvane package back as it was" >&2; status=1; }
    rm -rf "$saved"
    echo "-- pairvane package as before: $(dpkg-query -W -f='${db:Status-Abbrev}${Version}' pairvane 2>/dev/null || echo "not installed")"
    exit "$status"
}
trap put_back EXIT
$sudo apt-get install -y --reinstall "$deb" >/dev/null

echo "-- AppStream and desktop entries"
for id in "$app_id" "$site_gui_id"; do
    appstreamcli validate --pedantic --no-net "/usr/share/metainfo/$id.metainfo.xml"
    desktop-file-validate "/usr/share/applications/$id.desktop"
    for size in 16 24 32 48 64 128; do
        test -f "/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" ||
            { echo "missing the ${size} pixel icon $id.png" >&2; exit 1; }
    done
    test -f "/usr/share/icons/hicolor/scalable/apps/$id.svg" ||
        { echo "missing the scalable icon $id.svg" >&2; exit 1; }
done
grep -qx "Name=Pairvane Site" "/usr/share/applications/$site_gui_id.desktop" ||
    { echo "the site window's desktop entry is not named \"Pairvane Site\"" >&2; exit 1; }

echo "-- documentation"
for doc in /usr/share/doc/pairvane/copyright /usr/share/doc/pairvane/changelog.gz \
    /usr/share/man/man1/pairvane.1.gz /usr/share/man/man1/pairvane-emulator.1.gz \
    /usr/share/man/man1/pairvane-site.1.gz /usr/share/man/man1/pairvane-site-gui.1.gz; do
    test -f "$doc" || { echo "missing $doc" >&2; exit 1; }
done

echo "-- the installed programs"
/usr/bin/pairvane-emulator --help | grep -q -- "--listen"
/usr/bin/pairvane-site --help | grep -q -- "discover"
# The site window makes its QApplication before it reads its command line: it needs a platform.
export QT_QPA_PLATFORM=offscreen
/usr/bin/pairvane-site-gui --help | grep -q -- "--version"
version=$(dpkg-query -W -f='${Version}' pairvane)
for program in pairvane-emulator pairvane-site pairvane-site-gui; do
    said=$("/usr/bin/$program" --version)
    if [ "$said" != "$program $version" ]; then
        echo "$program --version says \"$said\", the package is $version" >&2
        exit 1
    fi
done
# A window has no way to be told to quit: each must still be running when the time is up. The site
# window runs with a home of its own, so that it neither reads nor leaves this user's settings.
home=$(mktemp -d)
for program in pairvane pairvane-site-gui; do
    status=0
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        timeout 3 "/usr/bin/$program" 2>/dev/null || status=$?
    if [ "$status" -ne 124 ]; then
        rm -rf "$home"
        echo "$program ended with status $status instead of running until stopped" >&2
        exit 1
    fi
done
rm -rf "$home"
echo "install check passed: pairvane $version"
