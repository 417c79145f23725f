#!/bin/sh
# Export of a 60 s segment of a 3-minute two-track clip (1080p front, 720p
# rear, AAC, telemetry) by the real qb731-export, against ffmpeg on the same
# segment: without overlay against `ffmpeg -c copy`, with the overlay against
# `ffmpeg -vf drawtext -c:v libx264 -crf 20` with the same level, VBV and key
# frame interval as ours (front re-encoded, the rest copied); a 10x timelapse
# against ffmpeg's select of every 10th picture with the same drawtext and
# x264 settings, front picture alone. Runs alternate: ours, ffmpeg, ours,
# ffmpeg...
#   bench/export/run.sh [build] [runs]
# Prints wall and CPU seconds and the peak resident memory of each run, the
# machine's load before and after, and min/median of each with their ratios.
set -eu
build=${1:-build}
runs=${2:-5}
export=$build/src/export/qb731-export
work=$build/bench-export
mkdir -p "$work"
clip=$work/REC_2013_03_25_14_05_09.mp4
if [ ! -f "$clip" ]; then
    echo "making the 3-minute clip (once)..." >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=180" \
        -f lavfi -i "smptebars=size=1280x720:rate=30:duration=180" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=180" \
        -map 0:v -map 1:v -map 2:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -b:v 8M \
        -c:a aac -b:a 128k "$clip.tmp.mp4"
    "$build/bench/export/append_telemetry" "$clip.tmp.mp4" 180
    mv "$clip.tmp.mp4" "$clip"
fi
# On a key frame of the front track: ours starts there whatever the in mark
# (the key frame at or before it), ffmpeg's encode starts exactly at -ss, so
# both then encode the same 1800 pictures.
from=60
to=120
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
# A text as long as ours (date, time, speed, position); drawtext redraws it every frame.
echo "2013-03-25 14:06:10   37 km/h   37.50610 N  127.01220 E" > "$work/text.txt"

results=$work/results.txt
: > "$results"
echo "--- before: $(uptime), $(nproc) cores"
for i in $(seq "$runs"); do
    for mode in copy overlay timelapse; do
        if [ $mode = timelapse ]; then
            ours="$export --segment $from-$to --timelapse 10 --force -o $work/out.mp4 $clip"
            anchor="ffmpeg -nostdin -y -loglevel error -ss $from -to $to -i $clip -filter_complex '[0:v:0]select=not(mod(n\,10)),setpts=N/30/TB,drawtext=fontfile=$font:textfile=$work/text.txt:x=25:y=h-th-25:fontsize=36:fontcolor=white:box=1:boxcolor=black@0.5[v]' -map [v] -an -r 30 -c:v libx264 -crf 20 -g 60 -keyint_min 6 -level:v 4.0 -maxrate 25000k -bufsize 31250k $work/out.mp4"
        elif [ $mode = copy ]; then
            ours="$export --segment $from-$to --force -o $work/out.mp4 $clip"
            anchor="ffmpeg -nostdin -y -loglevel error -ss $from -to $to -i $clip -map 0 -c copy $work/out.mp4"
        else
            ours="$export --segment $from-$to --overlay --force -o $work/out.mp4 $clip"
            # Level 4.0 and its VBV, a key frame every 2 s: what ours picks for 1080p30.
            anchor="ffmpeg -nostdin -y -loglevel error -ss $from -to $to -i $clip -filter_complex [0:v:0]drawtext=fontfile=$font:textfile=$work/text.txt:x=25:y=h-th-25:fontsize=36:fontcolor=white:box=1:boxcolor=black@0.5[v] -map [v] -map 0:v:1 -map 0:a -c:v:0 libx264 -crf 20 -g 60 -keyint_min 6 -level:v 4.0 -maxrate 25000k -bufsize 31250k -c:v:1 copy -c:a copy $work/out.mp4"
        fi
        for who in ours anchor; do
            eval cmd=\$$who
            sh -c "/usr/bin/time -f '%e %U %S %M' -o $work/t.txt $cmd" >/dev/null 2>&1 || { echo "failed: $cmd" >&2; exit 1; }
            read -r wall user sys rss < "$work/t.txt"
            echo "$mode $who $wall $(echo "$user + $sys" | bc -l) $(echo "$rss / 1024" | bc)" | tee -a "$results"
        done
    done
done

summary() {
    mode=$1
    col=$2 # 3 wall, 4 cpu, 5 peak RSS (MB)
    ours=$(awk -v m="$mode" -v c="$col" '$1==m && $2=="ours" {print $c}' "$results" | sort -g)
    anchor=$(awk -v m="$mode" -v c="$col" '$1==m && $2=="anchor" {print $c}' "$results" | sort -g)
    n=$(echo "$ours" | wc -l)
    mid=$(( (n + 1) / 2 ))
    omin=$(echo "$ours" | head -1); amin=$(echo "$anchor" | head -1)
    omed=$(echo "$ours" | sed -n ${mid}p); amed=$(echo "$anchor" | sed -n ${mid}p)
    printf '%-8s %-4s ours min %6.2f med %6.2f | anchor min %6.2f med %6.2f | ratio min %.2f med %.2f\n' \
        "$mode" "$3" "$omin" "$omed" "$amin" "$amed" "$(echo "$omin / $amin" | bc -l)" "$(echo "$omed / $amed" | bc -l)"
}
echo "--- after: $(uptime)"
summary copy 3 wall
summary copy 4 cpu
summary copy 5 rss
summary overlay 3 wall
summary overlay 4 cpu
summary overlay 5 rss
summary timelapse 3 wall
summary timelapse 4 cpu
summary timelapse 5 rss
