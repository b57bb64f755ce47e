#!/usr/bin/env bash
# Installs what building, running and testing Pairvane needs, from Debian 12's packages.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev googletest
    clang libclang-rt-14-dev
    dpkg-dev dpkg-repack appstream desktop-file-utils lintian
    # Fonts that desktops commonly bring, so the window's caption test tries more than one family
    # of its list: the window must fit in whichever one a machine resolves.
    fonts-urw-base35 fonts-liberation
    # The accessibility test: the window on an X server of its own, a session bus, the desktop's
    # accessibility bus, and Python's client of it (Qt's offscreen platform does not register
    # with that bus).
    xvfb dbus at-spi2-core python3-pyatspi
)
if [ "${1:-}" = "--gui" ]; then
    # A desktop session to show the window in, when the machine has none of its own.
    packages+=(xauth x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
