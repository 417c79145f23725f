#!/usr/bin/env bash
# Starts the real viewer under Xvfb on a card of one file per camera (front
# and rear in sibling Front/ and Rear/ folders, the rear started 1 s later)
# made with ffmpeg, and saves viewer-paired.png: the paired row in the list,
# the front large with the rear inset, both at the same moment.
#   tools/camera-screenshots.sh [build-folder] [output-folder]
# Preferences and the card live in a temporary folder; nothing of the
# user's is read or written.
set -euo pipefail

build=${1:-build}
out=${2:-docs}
exe="$build/src/app/qb731"
source "$(dirname "$0")/screenshot_env.sh"
need_built "$exe"
need_tools xvfb-run xdotool ffmpeg unshare

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/card/Front" "$work/card/Rear"
private_session "$work"
printf '[viewer]\nviewmode=frontlarge\n' >> "$work/config/QB731/local.ini"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# Each picture names its camera and shows the card's time, so both tell one moment.
for cam in Front Rear; do
    if [ $cam = Front ]; then src="testsrc2=size=1280x720:rate=30:duration=6"; start=0; name=FILE240514-083000.mp4
    else src="smptehdbars=size=640x360:rate=30:duration=5"; start=1; name=FILE240514-083001.mp4; fi
    ff -f lavfi -i "$src" -f lavfi -i "sine=duration=6" \
       -vf "drawtext=text='$cam %{pts\\:hms\\:$start}':fontsize=48:fontcolor=white:box=1:boxcolor=black@0.6:x=20:y=20" \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/card/$cam/$name"
done
export EXE="$(cd "$(dirname "$exe")" && pwd)/qb731" OUT="$(cd "$out" && pwd)"

# The card at /media/QB731, as a card is mounted: the folder line names it.
on_neutral_card "$work/card" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$1" -i "$DISPLAY+$2" -frames:v 1 "$3"; }
    "$EXE" /media/QB731 & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    wid=$(timeout 30 xdotool search --sync --name "^QB731 Viewer$" | head -n 1)
    sleep "${QB731_SHOT_DELAY:-4}"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    at() { xdotool mousemove $((X + $1)) $((Y + $2)) "${@:3}"; }
    # Seek into the clip on the progress bar, then pause there.
    at 400 415 click 1
    sleep 1.5
    xdotool key space
    sleep 1.5
    at 1012 638
    shot 1024x645 "$X,$Y" "$OUT/viewer-paired.png"
'
echo "wrote $out/viewer-paired.png"
