#!/usr/bin/env bash
# Starts the real viewer under Xvfb on cards of one file per camera made with
# ffmpeg and saves
#   viewer-paired.png  front and rear in sibling Front/ and Rear/ folders (the
#                      rear started 1 s later): the paired row in the list, the
#                      front large with the rear inset, both at the same moment;
#   viewer-grid.png    front, rear and inside files of one moment: the 2x2 grid.
#   tools/camera-screenshots.sh [build-folder] [output-folder]
# Preferences and the cards live in a temporary folder; nothing of the
# user's is read or written. Each card is seen at /media/QB731 (a mount
# namespace of the script's own), so no folder of this machine is shown.
set -euo pipefail

build=${1:-build}
out=${2:-docs}
exe="$build/src/app/qb731"
source "$(dirname "$0")/screenshot_env.sh"
need_built "$exe"
need_tools xvfb-run xdotool ffmpeg
need_mount_namespace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export EXE="$(cd "$(dirname "$exe")" && pwd)/qb731" OUT="$(cd "$out" && pwd)"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# camera_file SOURCE LABEL START-S SECONDS FILE: each picture names its camera
# and shows the card's time, so the views tell one moment.
camera_file() {
    ff -f lavfi -i "$1:rate=30:duration=$4" -f lavfi -i "sine=duration=$4" \
       -vf "drawtext=text='$2 %{pts\\:hms\\:$3}':fontsize=48:fontcolor=white:box=1:boxcolor=black@0.6:x=20:y=20" \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$5"
}

# shoot CARD MODE NAME: the viewer on the card in view mode MODE, sought into
# its clip and paused there, saved as NAME.
shoot() {
    local run="$work/run-$3"
    private_session "$run"
    printf '[viewer]\nviewmode=%s\n' "$2" >> "$run/config/QB731/local.ini"
    SHOT="$OUT/$3" on_neutral_card "$1" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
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
        shot 1024x645 "$X,$Y" "$SHOT"
    '
    echo "wrote $out/$3"
}

mkdir -p "$work/paired/Front" "$work/paired/Rear"
camera_file "testsrc2=size=1280x720" Front 0 6 "$work/paired/Front/FILE240514-083000.mp4"
camera_file "smptehdbars=size=640x360" Rear 1 5 "$work/paired/Rear/FILE240514-083001.mp4"
shoot "$work/paired" frontlarge viewer-paired.png

mkdir -p "$work/three"
camera_file "testsrc2=size=1280x720" Front 0 6 "$work/three/2024_0514_083000_001F.mp4"
camera_file "smptehdbars=size=1280x720" Rear 0 6 "$work/three/2024_0514_083000_001R.mp4"
camera_file "testsrc=size=640x480" Inside 0 6 "$work/three/2024_0514_083000_001I.mp4"
shoot "$work/three" grid viewer-grid.png
