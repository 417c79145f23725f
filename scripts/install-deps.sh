#!/usr/bin/env bash
# Installs what the build, the tests and the benches need on Debian 12, and
# only what is missing. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    gstreamer1.0-plugins-base-apps gstreamer1.0-tools
    # The decoder elements of our own link libavcodec (and libavutil) only.
    libavcodec-dev libavutil-dev
    fonts-noto-cjk ffmpeg libbenchmark-dev xvfb xauth poppler-utils xdotool
    clang libclang-rt-14-dev libimage-exiftool-perl
    # Export: GPX/KML read back, the overlay text, the overlay's encoder (x264,
    # called directly); bc and time for its bench.
    gpsbabel gstreamer1.0-x gstreamer1.0-plugins-ugly libx264-dev bc time
    # Desktop integration: the fonts the picture set is drawn with, the
    # validators of the installed files, the Debian package tools, the
    # platform's private headers (drops sent through the window system in a
    # test) and a headless Wayland compositor with Qt's Wayland platform.
    fonts-dejavu-core desktop-file-utils appstream lintian dpkg-dev fakeroot
    qt6-base-private-dev weston qt6-wayland
    # Mesa's software OpenGL under Xvfb: a test checks which driver the viewer loads.
    libgl1-mesa-dri
)
# Node.js brings npm along; the Debian npm package would clash with a packaged node.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The map page's scripts come from npm; only when the lock file changed.
if [ -f package-lock.json ]; then
    if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.qb731-lock; then
        npm ci --no-audit --no-fund --loglevel=error
        cp package-lock.json node_modules/.qb731-lock
    fi
fi
