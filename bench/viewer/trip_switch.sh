#!/usr/bin/env bash
# The switch between clips of one trip: the viewer (bench_trip_switch, the
# real window with the map, offscreen) and then mpv playing the same three
# files as a gapless playlist (--vo=null --ao=null), RUNS times each.
#   bench/viewer/trip_switch.sh [build]     RUNS=5
# mpv's figure is the wall time from the last position it reported for clip N
# to the first it reported for clip N+1 (a Lua observer of time-pos: a few ms
# coarse, and its last report of a clip is often one frame before the end).
# mpv is installed when it is missing (it is needed by the benches only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
[ -x "$build/bench/viewer/bench_trip_switch" ] || { echo "build first (make build)" >&2; exit 1; }
if ! command -v mpv >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mpv
fi
media=$(mktemp -d)
trap 'rm -rf "$media"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
QT_QPA_PLATFORM=offscreen "$build/bench/viewer/bench_trip_switch" "$runs" "$media" 2>/dev/null \
    | grep -E '^(run|the viewer|  )'
for run in $(seq 1 "$runs"); do
    mpv --no-config --really-quiet --gapless-audio=yes --vo=null --ao=null \
        --script="$here/trip_switch_mpv.lua" --script-opts="trip_switch_mpv-log=$media/mpv$run.log" \
        "$media"/REC_*.mp4
done
drops=$(awk '$1 == "drops" { d += $2 } END { print d + 0 }' "$media"/mpv*.log)
for log in "$media"/mpv*.log; do
    awk '$1 == "drops" { next }
         $2 != pos { if (pos != "") printf "%.1f\n", ($1 - wall) * 1000; pos = $2 }
         { wall = $1 }' "$log"
done | sort -n | awk -v drops="$drops" '{ g[NR] = $1 }
    END { printf "\nmpv, %d cuts (min / median / max): frame_gap_ms %.1f / %.1f / %.1f, dropped frames %d\n",
          NR, g[1], g[int((NR + 1) / 2)], g[NR], drops }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
