#!/bin/sh
# The instruments overlay of a 60 s 1080p30 two-track clip with telemetry
# (720p rear, AAC) by the real qb731-export (bottom-bar layout: speed, G
# meter, G trace, date and time, position, route map), against ffmpeg doing
# the same amount of work: three drawtext lines and the overlay of a picture
# (standing in for the map) over the front, libx264 -crf 20 -preset medium
# with the level, VBV and key frame interval ours picks for 1080p30; the
# rear and the sound copied by both. Runs alternate: ours, ffmpeg, ...
#   bench/export/overlay.sh [build] [runs]
# Prints wall and CPU seconds and peak memory of each run, our overlay's own
# cost per picture (drawing, blending), the load before and after, and
# min/median with their ratios.
set -eu
build=${1:-build}
runs=${2:-5}
export=$build/src/export/qb731-export
work=$build/bench-overlay
mkdir -p "$work"
clip=$work/REC_2013_03_25_14_05_09.mp4
if [ ! -f "$clip" ]; then
    echo "making the 60 s clip (once)..." >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
        -f lavfi -i "smptebars=size=1280x720:rate=30:duration=60" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        -map 0:v -map 1:v -map 2:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -b:v 8M \
        -c:a aac -b:a 128k "$clip.tmp.mp4"
    "$build/bench/export/append_telemetry" "$clip.tmp.mp4" 60
    mv "$clip.tmp.mp4" "$clip"
fi
# The anchor's picture: as large as our map (20 % x 13 % of 1080p).
[ -f "$work/map.png" ] || ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
    -i "color=c=0x262c34@0.85:size=384x140,format=rgba" -frames:v 1 "$work/map.png"
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
dt="drawtext=fontfile=$font:fontcolor=white:box=1:boxcolor=black@0.5"
filter="[0:v:0]$dt:text='%{pts\\:hms}':x=30:y=h-140:fontsize=64,$dt:text='2013-03-25 14\\:06\\:10':x=860:y=h-140:fontsize=40,$dt:text='37.50610 N  127.01220 E':x=860:y=h-80:fontsize=36[t];[t][1:v]overlay=x=W-w-20:y=H-h-10[v]"

results=$work/results.txt
: > "$results"
echo "--- before: $(uptime), $(nproc) cores"
for i in $(seq "$runs"); do
    ours="$export --segment 0-60 --overlay --force -o $work/out.mp4 $clip"
    anchor="ffmpeg -nostdin -y -loglevel error -i $clip -loop 1 -framerate 30 -i $work/map.png -filter_complex \"$filter\" -map [v] -map 0:v:1 -map 0:a -t 60 -c:v:0 libx264 -preset medium -crf 20 -g 60 -keyint_min 6 -level:v 4.0 -maxrate 25000k -bufsize 31250k -c:v:1 copy -c:a copy -shortest $work/out.mp4"
    for who in ours anchor; do
        eval cmd=\$$who
        sh -c "/usr/bin/time -f '%e %U %S %M' -o $work/t.txt $cmd" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; echo "failed: $cmd" >&2; exit 1; }
        read -r wall user sys rss < "$work/t.txt"
        own=$(sed -n 's/.*overlay: \([0-9.]*\) ms a picture.*/\1/p' "$work/err.txt")
        echo "overlay $who $wall $(echo "$user + $sys" | bc -l) $(echo "$rss / 1024" | bc) ${own:--}" | tee -a "$results"
    done
done

summary() {
    col=$1 # 3 wall, 4 cpu, 5 peak RSS (MB)
    ours=$(awk -v c="$col" '$2=="ours" {print $c}' "$results" | sort -g)
    anchor=$(awk -v c="$col" '$2=="anchor" {print $c}' "$results" | sort -g)
    n=$(echo "$ours" | wc -l)
    mid=$(( (n + 1) / 2 ))
    omin=$(echo "$ours" | head -1); amin=$(echo "$anchor" | head -1)
    omed=$(echo "$ours" | sed -n ${mid}p); amed=$(echo "$anchor" | sed -n ${mid}p)
    omax=$(echo "$ours" | tail -1); amax=$(echo "$anchor" | tail -1)
    printf '%-4s ours min %6.2f med %6.2f max %6.2f | anchor min %6.2f med %6.2f max %6.2f | ratio min %.2f med %.2f\n' \
        "$2" "$omin" "$omed" "$omax" "$amin" "$amed" "$amax" "$(echo "$omin / $amin" | bc -l)" "$(echo "$omed / $amed" | bc -l)"
}
echo "--- after: $(uptime)"
summary 3 wall
summary 4 cpu
summary 5 rss
echo "overlay's own work per picture (ms): $(awk '$2=="ours" {print $6}' "$results" | sort -g | tr '\n' ' ')"
