#!/usr/bin/env bash
# Starts the real viewer under Xvfb on the demo card, drives it with xdotool
# and saves screenshots of the normal window, the zoomed picture, full
# screen and the key help:
#   tools/viewer-screenshots.sh [build-folder] [output-folder]
# Writes viewer-normal.png, viewer-trip.png (paused, with the trip on the map)
# and viewer-trip-map.png (its map, twice the size), viewer-trip-mode.png
# (trip mode with the speed along the bar), viewer-zoomed.png, the
# rear camera's view modes (viewer-rear-inset.png, viewer-front-inset.png,
# viewer-side-by-side.png), viewer-fullscreen.png,
# viewer-fullscreen-rear-inset.png and viewer-keys.png.
# Preferences, data and the card live in a temporary folder; nothing of the
# user's is read or written. The card is seen at /media/QB731 (a mount
# namespace of the script's own), so no folder of this machine is shown.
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
"$maker" "$work/demo" >/dev/null
demo_card_neutral "$work/demo"
export EXE="$exe" OUT="$(cd "$out" && pwd)"

on_neutral_card "$work/demo/card" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
    "$EXE" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
    # The map'"'"'s web engine takes a moment after the window shows.
    sleep "${QB731_SHOT_DELAY:-4}"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    at() { xdotool mousemove $((X + $1)) $((Y + $2)) "${@:3}"; }

    # Open folder: the dialog starts in the demo clip folder; Enter takes it.
    at 990 250 click 1
    sleep 2.5
    xdotool key Return
    sleep 4
    # Seek to the middle of the first clip on the progress bar.
    at 340 415 click 1
    sleep 2
    at 1012 638 # the background: no tooltip in the picture
    shot 1024x645 "$X,$Y" "$OUT/viewer-normal.png"

    # Paused there: the car stands on its trip (route by speed, legend, marks).
    xdotool key space
    sleep 1.5
    shot 1024x645 "$X,$Y" "$OUT/viewer-trip.png"
    ffmpeg -loglevel error -y -i "$OUT/viewer-trip.png" -vf "crop=320:206:680:32,scale=640:412:flags=neighbor" \
        "$OUT/viewer-trip-map.png"
    xdotool key space

    # Zoom in twice with "+" as typed (Shift and the = key), back with 0.
    xdotool key plus
    sleep 0.3
    xdotool key plus
    sleep 1.5
    at 1012 638 # the background: no tooltip in the picture
    shot 1024x645 "$X,$Y" "$OUT/viewer-zoomed.png"
    xdotool key 0

    # The rear camera: V steps through the view modes (the note naming the
    # mode has gone after 1.5 s).
    for mode in rear-inset front-inset side-by-side; do
        xdotool key v
        sleep 2
        at 1012 638
        shot 1024x645 "$X,$Y" "$OUT/viewer-$mode.png"
    done
    xdotool key v # back to the front camera alone

    # Right click on the video: full screen with only the picture.
    at 300 200 click 3
    sleep 2
    shot 1280x800 "0,0" "$OUT/viewer-fullscreen.png"
    # And with the rear inset, letterboxed on the 16:10 screen.
    xdotool key v
    sleep 2
    shot 1280x800 "0,0" "$OUT/viewer-fullscreen-rear-inset.png"
    xdotool key v v v
    xdotool key Escape
    sleep 1

    # The key help, with "?" as typed (Shift and the slash key); the list
    # holds the focus, as after a click on a row.
    at 800 300 click 1
    sleep 1
    xdotool key question
    sleep 1
    at 1012 638
    shot 1024x645 "$X,$Y" "$OUT/viewer-keys.png"
    xdotool key Escape
    sleep 0.5
'
# Trip mode (T) with the speed along the bar (G) on a trip of three MP4
# clips: the demo's two and the second once more, a clip's length later, in
# the clip folder of a card of their own (with the demo card's settings and
# version file, so the panel names the camera's model).
video="$work/demo/card/video"
trip="$work/trip/video"
mkdir -p "$trip"
cp -r "$work/demo/card/setting" "$work/demo/card/update" "$work/trip/"
cp "$video/REC_2026_05_14_08_30_00.mp4" "$video/REC_2026_05_14_08_30_12.mp4" "$trip/"
cp "$video/REC_2026_05_14_08_30_12.mp4" "$trip/REC_2026_05_14_08_30_24.mp4"
on_neutral_card "$work/trip" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
    "$EXE" /media/QB731/video & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
    sleep "${QB731_SHOT_DELAY:-4}"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    at() { xdotool mousemove $((X + $1)) $((Y + $2)) "${@:3}"; }
    # A click on the window gives it the keys; then T and G, and into the
    # second clip on the trip'"'"'s bar, paused there.
    at 1012 638 click 1
    sleep 0.5
    xdotool key t
    sleep 1
    xdotool key g
    sleep 0.5
    at 330 415 click 1
    sleep 2
    xdotool key space
    sleep 2.5
    at 1012 638
    shot 1024x645 "$X,$Y" "$OUT/viewer-trip-mode.png"
    xdotool key g t
    sleep 0.5
'
echo "screenshots in $out: viewer-normal, -trip, -trip-map, -trip-mode, -zoomed, -rear-inset, -front-inset," \
     "-side-by-side, -fullscreen, -fullscreen-rear-inset, -keys (.png)"
