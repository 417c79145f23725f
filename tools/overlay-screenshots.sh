#!/bin/sh
# Frames of overlay exports for docs/: each layout preset and each way of
# composing the two cameras, from a 12 s two-camera clip with telemetry made
# by ffmpeg, exported by the real qb731-export and taken out by ffmpeg.
#   tools/overlay-screenshots.sh [build] [docs]
set -eu
build=${1:-build}
docs=${2:-docs}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/REC_2013_03_25_14_05_09.mp4
ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=12" \
    -f lavfi -i "smptebars=size=1280x720:rate=30:duration=12" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=12" \
    -map 0:v -map 1:v -map 2:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -c:a aac "$clip"
"$build/bench/export/append_telemetry" "$clip" 12
shot() {
    name=$1
    shift
    "$build/src/export/qb731-export" --segment 2-9 --overlay "$@" --force -o "$work/$name.mp4" "$clip" 2>/dev/null
    ffmpeg -hide_banner -loglevel error -nostdin -y -ss 5 -i "$work/$name.mp4" -frames:v 1 -vf scale=960:-2 \
        "$docs/overlay-$name.png"
    echo "$docs/overlay-$name.png"
}
shot bottom-bar --layout bottom-bar
shot corners --layout corners
shot front-inset --cameras frontlarge
shot rear-inset --cameras rearlarge
shot side-by-side --cameras sidebyside --layout corners
