#!/usr/bin/env bash
# Plays a clip of each telemetry layout in the real viewer under Xvfb and
# saves the screen ten seconds into playback, with the position readout's
# tooltip:
#   tools/layout-screenshots.sh [build-folder] [output-folder]
# Writes layout-<name>.png (LAYOUT=part-of-a-name for fewer). Clips come from
# qb731_layout_clips on an ffmpeg test clip; preferences and data live in a
# temporary folder per run. The clip folders are seen under /media/QB731 (a
# mount namespace of the script's own), so no folder of this machine is shown.
set -euo pipefail

build=${1:-build}
out=${2:-docs}
exe="$build/src/app/qb731"
maker="$build/tools/qb731_layout_clips"
source "$(dirname "$0")/screenshot_env.sh"
need_built "$exe" "$maker"
need_tools xvfb-run xdotool ffmpeg
need_mount_namespace
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -c:a aac -b:a 96k "$work/source.mp4"
"$maker" "$work/clips" "$work/source.mp4" 20 >/dev/null

for folder in "$work"/clips/*${LAYOUT:-}*/; do
    name=$(basename "$folder")
    run="$work/run-$name"
    mkdir -p "$run/config/QB731" "$run/data" "$run/cache" "$run/runtime"
    chmod 700 "$run/runtime"
    printf '[global]\nlanguage=en\nspeedkm=km\n[storage]\nlastfolder=/media/QB731/%s\n' "$name" > "$run/config/QB731/local.ini"
    HOME="$run" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
    XDG_RUNTIME_DIR="$run/runtime" QT_QPA_PLATFORM=xcb EXE="$exe" SHOT="$out/layout-$name.png" \
    on_neutral_card "$work/clips" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        set -euo pipefail
        shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
        "$EXE" & pid=$!
        trap "kill $pid 2>/dev/null || true" EXIT
        wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
        sleep "${QB731_SHOT_DELAY:-4}"
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        at() { xdotool mousemove $((X + $1)) $((Y + $2)) "${@:3}"; }
        # Open folder: the dialog starts in the last folder; Enter takes it.
        at 990 250 click 1
        sleep 2.5
        xdotool key Return
        # The first clip plays; let the panel and the map follow it a while,
        # then rest the mouse on the latitude: its tooltip (Qt shows tooltips
        # in the focused window only).
        sleep 6
        at 600 600
        sleep 2
        xdotool windowfocus --sync "$wid"
        at 600 585
        at 605 592
        sleep 2
        shot 1280x800 "0,0" "$SHOT"
    '
    echo "layout-$name.png"
done
