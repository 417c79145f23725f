#!/usr/bin/env bash
# The whole viewer against a bare player: starts the real qb731 binary like a
# user (private HOME and XDG folders, the demo card through the drive
# overrides, a local tile server for the map, the clip folder opened and the
# clip clicked in the list with xdotool) under Xvfb, and then mpv on the same
# clip on the same cores in the same run. Figures: CPU of the whole process
# tree (viewer and web engine processes, summed from /proc) plus the X
# server's per second of video, beside ffmpeg's single-thread decode of the
# same tracks; the tree's memory as if it ran alone (and its PSS); for the
# clip opened with the folder, a clip clicked in the list and the move to the
# next clip: key or click to the main picture painted, the longest turn of
# the GUI thread's event loop and the frames dropped or late in the first
# 400 ms (from the viewer's own probe, QB731_PROBE_LOG).
#
#   bench/viewer/real_viewer.sh [build-dir]     (or: make bench-viewer)
#   RUNS=3        runs of each figure (min and median are reported)
#   CORES=0,1     pins the viewer, mpv and ffmpeg to these cores (taskset)
#   CLIPS="1080p two-track"   which clips
#   VIEWMODE=frontlarge       the view mode (front, frontlarge, rearlarge,
#                             sidebyside); by default front for the 1080p
#                             clip, frontlarge (the rear inset) for two tracks
#   PERF=<file>   also records a perf profile of the viewer's tree per run
#   KEEP=<dir>    keeps the viewer's output and its probe logs there
# mpv comes with scripts/install-deps.sh --test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

for f in "$build/src/app/qb731" "$build/tools/qb731_demo_card" "$build/bench/viewer/bench_telemetry_clip"; do
    [ -x "$f" ] || { echo "no $f: build first (make build)" >&2; exit 1; }
done
for tool in xvfb-run xdotool ffmpeg python3 mpv; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
if [ -n "${PERF:-}" ] && ! command -v perf >/dev/null; then
    echo "perf is missing (Debian package linux-perf)" >&2
    exit 1
fi

# The clips, made once per build folder: 20 s of 1080p30 with telemetry, and
# a two-track clip of the same length, both tracks moving: the 1080p front,
# and a 720p rear whose whole picture drifts, as behind a driving car.
media="$build/bench-media"
mkdir -p "$media"
rm -f "$media/two.mp4" # the older two-track clip, whose rear was still colour bars
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
h264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30)
if [ ! -f "$media/one.mp4" ]; then
    ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
       -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
       "${h264[@]}" -c:a aac -b:a 128k -shortest "$media/one.tmp.mp4"
    "$build/bench/viewer/bench_telemetry_clip" "$media/one.tmp.mp4" 20
    mv "$media/one.tmp.mp4" "$media/one.mp4"
fi
if [ ! -f "$media/two-moving.mp4" ]; then
    ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
       -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=20,scroll=h=0.003:v=0.001" \
       -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
       -map 0:v -map 1:v -map 2:a "${h264[@]}" -c:a aac -b:a 128k -shortest "$media/two.tmp.mp4"
    "$build/bench/viewer/bench_telemetry_clip" "$media/two.tmp.mp4" 20
    mv "$media/two.tmp.mp4" "$media/two-moving.mp4"
fi

work=$(mktemp -d)
trap 'if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$work"/*.log "$KEEP"/ 2>/dev/null || true; fi; rm -rf "$work"' EXIT
"$build/tools/qb731_demo_card" "$work/demo" >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
# Pinned, the X server shares the cores too: a machine of that many cores.
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")
"${pin[@]}" xvfb-run -a -s "-screen 0 1280x800x24" \
    python3 "$here/real_viewer.py" --exe "$build/src/app/qb731" --demo "$work/demo" --media "$media" \
    --work "$work" --runs "${RUNS:-3}" --cores "${CORES:-}" --clips "${CLIPS:-1080p two-track}" --perf "${PERF:-}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
