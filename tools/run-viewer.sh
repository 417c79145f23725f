#!/usr/bin/env bash
# Starts the viewer from a build folder with a demo memory card:
#   tools/run-viewer.sh <build>
# The demo card (three short clips with telemetry, the camera's settings and
# version files) is made once into the user's data folder; it is offered as a
# removable drive to this run only, and the viewer opens its clip folder as
# the folder argument, so the clips are listed at once.
set -euo pipefail
build=${1:-build}
exe="$build/src/app/qb731"
maker="$build/tools/qb731_demo_card"
if [ ! -x "$exe" ]; then
    echo "the viewer is not part of this build ($exe missing); run make build first" >&2
    exit 1
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/QB731/demo-card"
args=()
if [ -x "$maker" ] && clips=$("$maker" "$data"); then
    export QB731_MOUNTINFO="$data/system/mountinfo"
    export QB731_SYSFS="$data/system/sys"
    export QB731_DEVDISK="$data/system/dev"
    echo "demo card: $data/card (clips in $clips)"
    args=("$clips")
else
    echo "no demo card (is ffmpeg installed?); starting the viewer without it" >&2
fi
exec "$exe" "${args[@]}"
