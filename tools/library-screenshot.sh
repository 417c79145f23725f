#!/usr/bin/env bash
# Starts the real viewer under Xvfb with the demo card imported into a
# library, opens the library window (L), picks a place search by a click on
# the map and saves the screen: docs/viewer-library.png.
#   tools/library-screenshot.sh [build-folder] [output-folder]
# Preferences, data, the card and the library live in a temporary folder; the
# card is seen at /media/QB731 (a mount namespace of the script's own), so no
# folder of this machine is shown.
set -euo pipefail

build=${1:-build}
out=${2:-docs}
exe="$build/src/app/qb731"
maker="$build/tools/qb731_demo_card"
library="$build/src/library/qb731-library"
source "$(dirname "$0")/screenshot_env.sh"
need_built "$exe" "$maker" "$library"
need_tools xvfb-run xdotool ffmpeg
need_mount_namespace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
private_session "$work"
printf '[library]\nfolder=%s\n' "$work/library" >> "$work/config/QB731/local.ini"
"$maker" "$work/demo" >/dev/null
demo_card_neutral "$work/demo"
"$library" import "$work/demo/card" >/dev/null 2>&1
export EXE="$exe" OUT="$(cd "$out" && pwd)"

on_neutral_card "$work/demo/card" xvfb-run -a -s "-screen 0 1280x800x24" bash ${QB731_SHOT_TRACE:+-x} -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
    "$EXE" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
    sleep "${QB731_SHOT_DELAY:-4}"
    xdotool windowmove "$wid" 256 155
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    at() { xdotool mousemove $((X + $1)) $((Y + $2)) "${@:3}"; }
    # The demo clips, played a moment and paused: the map stands on the trip.
    at 990 250 click 1
    sleep 2.5
    xdotool key Return
    sleep 4
    xdotool windowfocus --sync "$wid" || true
    xdotool key space
    sleep 1
    xdotool key l
    lib=$(timeout 30 xdotool search --sync --name "^QB731 Library$" | head -n 1)
    xdotool windowmove "$lib" 0 0
    xdotool windowsize "$lib" 740 560
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$lib" | sed "s/^/L/")"
    lat() { xdotool mousemove $((LX + $1)) $((LY + $2)) "${@:3}"; }
    # Place: around the place clicked on the map.
    lat ${PLACE_X:-200} ${PLACE_Y:-84} click 1
    sleep 0.5
    xdotool key Down Return
    sleep 0.5
    # A click on the map, where the car stands (the map follows it: the middle).
    at 841 135 click 1
    sleep 1.5
    lat ${SEARCH_X:-560} ${SEARCH_Y:-107} click 1
    sleep 1.5
    xdotool mousemove 1270 790
    shot 1280x800 "0,0" "$OUT/viewer-library.png"
'
echo "screenshot in $out: viewer-library.png"
