#!/bin/sh
# Joining a trip of three one-minute two-track clips (1080p front, 720p
# rear, AAC, telemetry) with the real `qb731-export --join`, against
# `ffmpeg -f concat -safe 0 -c copy` of the same clips.
#   bench/export/join.sh [build] [runs]
# Prints wall and CPU seconds of each run and the min/median wall ratio.
set -eu
build=${1:-build}
runs=${2:-5}
export=$build/src/export/qb731-export
work=$build/bench-join
mkdir -p "$work"
first=$work/REC_2013_03_25_14_05_09.mp4
if [ ! -f "$first" ]; then
    echo "making the one-minute clip (once)..." >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
        -f lavfi -i "smptebars=size=1280x720:rate=30:duration=60" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        -map 0:v -map 1:v -map 2:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -b:v 8M \
        -c:a aac -b:a 128k "$first.tmp.mp4"
    "$build/bench/export/append_telemetry" "$first.tmp.mp4" 60
    mv "$first.tmp.mp4" "$first"
fi
cp "$first" "$work/REC_2013_03_25_14_06_10.mp4"
cp "$first" "$work/REC_2013_03_25_14_07_11.mp4"
: > "$work/list.txt"
for c in "$work"/REC_*.mp4; do echo "file '$(realpath "$c")'" >> "$work/list.txt"; done

results=$work/results.txt
: > "$results"
for i in $(seq "$runs"); do
    for who in ours anchor; do
        if [ $who = ours ]; then
            cmd="$export --join --trip --force -o $work/out.mp4 $first"
        else
            cmd="ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i $work/list.txt -map 0 -c copy $work/out.mp4"
        fi
        sh -c "/usr/bin/time -f '%e %U %S' -o $work/t.txt $cmd" >/dev/null 2>&1 || { echo "failed: $cmd" >&2; exit 1; }
        read -r wall user sys < "$work/t.txt"
        echo "$who $wall $(echo "$user + $sys" | bc -l)" | tee -a "$results"
    done
done
for who in ours anchor; do
    awk -v w=$who '$1==w {print $2}' "$results" | sort -g > "$work/$who.txt"
done
n=$(wc -l < "$work/ours.txt")
mid=$(( (n + 1) / 2 ))
omin=$(head -1 "$work/ours.txt"); amin=$(head -1 "$work/anchor.txt")
omed=$(sed -n ${mid}p "$work/ours.txt"); amed=$(sed -n ${mid}p "$work/anchor.txt")
echo "wall: ours min $omin median $omed; ffmpeg concat min $amin median $amed"
echo "ratio ours/ffmpeg: min $(echo "$omin / $amin" | bc -l | cut -c1-5) median $(echo "$omed / $amed" | bc -l | cut -c1-5)"
