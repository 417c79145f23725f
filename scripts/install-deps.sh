#!/usr/bin/env bash
# Installs what building and running the program needs on Debian 12 and, with
# --test, also what the tests and the benches need; only what is missing.
# Safe to run again and again.
#   scripts/install-deps.sh [--test] [--print]
# --print lists the packages of the chosen set and installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

test_set=0
print=0
for argument in "$@"; do
    case $argument in
        --test) test_set=1 ;;
        --print) print=1 ;;
        *) echo "usage: $0 [--test] [--print]" >&2; exit 2 ;;
    esac
done

# Building the program and the demo card, and running them.
packages=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-tools-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    # The decoder elements of our own link libavcodec (and libavutil) only.
    libavcodec-dev libavutil-dev
    # The demo card's clips are made by ffmpeg.
    fonts-noto-cjk ffmpeg
    # The export's overlay: the text on the picture, and x264, which the
    # export calls directly.
    gstreamer1.0-x libx264-dev
    # The fonts the picture set is drawn with, Qt's Wayland platform, and
    # Mesa's software OpenGL for machines without a GPU driver.
    fonts-dejavu-core qt6-wayland libgl1-mesa-dri
    # The library: Qt SQL's SQLite and PostgreSQL drivers and the import's hash.
    libqt6sql6-sqlite libqt6sql6-psql libxxhash-dev
    # Exif GPS tags of JPEG snapshots.
    libexiv2-dev
)
# The tests and the benches on top of that.
test_packages=(
    libbenchmark-dev xvfb xauth poppler-utils xdotool
    clang libclang-rt-14-dev libimage-exiftool-perl
    gstreamer1.0-plugins-base-apps gstreamer1.0-tools
    # Export: GPX/KML read back (GPSBabel, gpxpy, the GPX schema check); bc
    # and time for its bench.
    gpsbabel python3-gpxpy libxml2-utils bc time
    # Desktop integration: the validators of the installed files, the Debian
    # package tools, the platform's private headers (drops sent through the
    # window system in a test) and a headless Wayland compositor.
    desktop-file-utils appstream lintian dpkg-dev fakeroot
    qt6-base-private-dev weston
    # The PostgreSQL server the library's tests start for themselves, with
    # PostGIS for the geography form of the spatial index.
    postgresql postgresql-15-postgis-3
    # The whole-viewer bench's anchor player.
    mpv
)
[ "$test_set" = 0 ] || packages+=("${test_packages[@]}")

if [ "$print" = 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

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
