#!/bin/sh
# Rescue of a cut 3-minute two-track clip against reading it once.
#   bench/export/rescue.sh [build] [repetitions]
# Makes the clip once (as the camera codes and lays it out, cut at 90 % of
# its bytes), then runs bench_rescue; the reference is the uncut clip, in a
# folder of its own.
set -eu
build=${1:-build}
reps=${2:-5}
work=$build/bench-rescue
mkdir -p "$work/cut" "$work/reference"
if [ ! -f "$work/cut/REC_2013_03_25_14_05_09.mp4" ]; then
    echo "making the 3-minute clip (once)..." >&2
    "$(dirname "$0")/../../tests/fixtures/clips/make_clips.sh" --long-camera "$work/long.mp4" 180
    "$build/bench/export/camera_layout" "$work/long.mp4" 180 "$work/reference/REC_2013_03_25_14_02_09.mp4" \
        "$work/cut/REC_2013_03_25_14_05_09.mp4" 90
    rm -f "$work/long.mp4"
fi
"$build/bench/export/bench_rescue" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=false \
    "$work/cut/REC_2013_03_25_14_05_09.mp4" "$work/reference/REC_2013_03_25_14_02_09.mp4"
