#!/usr/bin/env bash
# The viewer on a HiDPI screen: the real program under Xvfb with
# QT_SCALE_FACTOR=2, opened on the demo card's clip folder (the folder
# argument), a clip playing from its middle; saves the window in device pixels:
#   tools/hidpi-screenshot.sh [build-folder] [output-folder]
# Writes viewer-hidpi.png (2048 x 1290), to look at beside viewer-normal.png.
# Preferences, data and the card live in a temporary folder; the card is seen
# at /media/QB731 (a mount namespace of the script's own), so no folder of
# this machine is shown.
set -euo pipefail

build=${1:-build}
out=${2:-docs}
exe="$build/src/app/qb731"
maker="$build/tools/qb731_demo_card"
source "$(dirname "$0")/screenshot_env.sh"
need_built "$exe" "$maker"
need_tools xvfb-run xdotool ffmpeg
need_mount_namespace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
private_session "$work"
export QT_SCALE_FACTOR=2
clips=$("$maker" "$work/demo")
demo_card_neutral "$work/demo"
export EXE="$exe" CLIPS="/media/QB731${clips#"$work/demo/card"}" OUT="$(cd "$out" && pwd)"

on_neutral_card "$work/demo/card" xvfb-run -a -s "-screen 0 2560x1600x24" bash -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
    "$EXE" "$CLIPS" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
    sleep "${QB731_SHOT_DELAY:-5}"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # Device pixels: twice the logical position.
    at() { xdotool mousemove $((X + 2 * $1)) $((Y + 2 * $2)) "${@:3}"; }
    at 340 415 click 1
    sleep 2
    at 600 600
    shot 2048x1290 "$X,$Y" "$OUT/viewer-hidpi.png"
'
echo "screenshot: $out/viewer-hidpi.png"
