#!/usr/bin/env bash
# Player benchmarks, one run, figures as ratios against their anchors:
#   pixel routines vs GStreamer's converter (and memcpy as the floor),
#   playback CPU per second of video vs mpv in the same window size,
#   decoding alone as the floor, open -> first picture and seek -> new
#   picture vs mpv, the real viewer window with the rear camera as an inset
#   vs two mpv runs (one per track), and what the colour pipeline costs per
#   frame. Runs under Xvfb. Usage: bench/player/run.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT

if ! command -v mpv >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends mpv
fi

if [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=:97
    sleep 1
fi
export QT_QPA_PLATFORM=xcb
export QB731_AUDIO_SINK="fakesink sync=true"

clips="$build/fixtures/clips"
"$root/tests/fixtures/clips/make_clips.sh" "$clips"
long="$work/long_1080p.mp4"
"$root/tests/fixtures/clips/make_clips.sh" --long "$long" 20
mkdir -p "$work/two"
long_two="$work/two/REC_2026_05_14_08_30_00.mp4"
"$root/tests/fixtures/clips/make_clips.sh" --long-two "$long_two" 20

# CPU seconds (user + system) of a command and its children.
cpu() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (u.ru_utime + u.ru_stime))
PY
}
# Wall-clock milliseconds of a command.
wall() {
    python3 - "$@" <<'PY'
import subprocess, sys, time
t = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print("%.2f" % ((time.monotonic() - t) * 1000))
PY
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
value() { awk -v k="$1" '$1 == k { print $2 }'; }
mpv_base=(mpv --no-config --vo=x11 --ao=null --geometry=640x360)

echo "== pixel routines, 1920x1080, one thread"
"$build/bench/player/bench_pixels" --benchmark_format=csv 2>/dev/null > "$work/pixels.csv"
t() { awk -F, -v n="\"$1\"" '$1 == n { print $3 }' "$work/pixels.csv"; }
echo "memcpy $(t BM_memcpy) us, yuy2ToRgb24 $(t BM_yuy2ToRgb24) us, adjustYuy2 $(t BM_adjustYuy2) us, gst converter $(t BM_gstVideoConvert) us"
echo "yuy2ToRgb24 / gst converter: $(ratio "$(t BM_yuy2ToRgb24)" "$(t BM_gstVideoConvert)")  (aim <= 0.5)"
echo "adjustYuy2 / gst converter:  $(ratio "$(t BM_adjustYuy2)" "$(t BM_gstVideoConvert)")"
echo "yuy2ToRgb24 / memcpy:        $(ratio "$(t BM_yuy2ToRgb24)" "$(t BM_memcpy)")"
echo "-- colours: what the renderer and the grabber's converter cost per 1080p frame"
echo "renderer before (gst YUY2 -> BGRx, scaled to 638x358): $(t BM_rendererGstToBgrx) us;" \
     "now (gst scales YUY2, yuy2ToRgb32 converts): $(t BM_rendererScaleThenOurs) us;" \
     "now / before: $(ratio "$(t BM_rendererScaleThenOurs)" "$(t BM_rendererGstToBgrx)")"
echo "yuy2ToRgb32 (1920x1080) $(t BM_yuy2ToRgb32) us; / gst converter: $(ratio "$(t BM_yuy2ToRgb32)" "$(t BM_gstVideoConvert)")"
echo "renderer, adjustment neutral (gst scales I420, i420ToRgb32 converts): $(t BM_rendererI420ScaleThenOurs) us;" \
     "/ the YUY2 path: $(ratio "$(t BM_rendererI420ScaleThenOurs)" "$(t BM_rendererScaleThenOurs)")"
echo "i420ToRgb32 (1920x1080) $(t BM_i420ToRgb32) us; / yuy2ToRgb32: $(ratio "$(t BM_i420ToRgb32)" "$(t BM_yuy2ToRgb32)")"
echo "grabber converter I420 -> YUY2: same colours $(t BM_grabberSameColours) us," \
     "BT.709 -> BT.601 $(t BM_grabberBt709ToBt601) us (only clips tagged BT.709 pay it;" \
     "with the adjustment neutral the first is skipped)"

echo "== playback CPU per second of video, 20 s 1080p30 in a 640x360 view"
"$build/bench/player/bench_playback" play "$long" > "$work/play.txt"
ours=$(value cpu_per_video_second < "$work/play.txt")
mpv_cpu=$(cpu "${mpv_base[@]}" "$long")
mpv_per=$(python3 -c "print('%.4f' % ($mpv_cpu / 20))")
floor_cpu=$(cpu gst-launch-1.0 -q filesrc location="$long" ! qtdemux ! avdec_h264 ! fakesink sync=false)
floor_per=$(python3 -c "print('%.4f' % ($floor_cpu / 20))")
echo "ours $ours, mpv $mpv_per, decode only $floor_per (CPU s per video s)"
echo "ours / mpv: $(ratio "$ours" "$mpv_per")  (aim <= 0.8); decode floor / mpv: $(ratio "$floor_per" "$mpv_per")"
BENCH_FRAMES=yuy2 "$build/bench/player/bench_playback" play "$long" > "$work/play-yuy2.txt"
yuy2=$(value cpu_per_video_second < "$work/play-yuy2.txt")
echo "  frames repacked into YUY2 (as with an adjustment): $yuy2; / mpv: $(ratio "$yuy2" "$mpv_per");" \
     "decoder's I420 / YUY2: $(ratio "$ours" "$yuy2")"
echo "PSS of the player at the clip's end: $(value pss_mb < "$work/play.txt") MB;" \
     "repacked into YUY2: $(value pss_mb < "$work/play-yuy2.txt") MB"

echo "== two-track clip (1280x720 + 640x360), two views vs two mpv runs"
two="$clips/two_tracks.mp4"
ours2=$("$build/bench/player/bench_playback" play "$two" | value cpu_per_video_second)
m1=$(cpu "${mpv_base[@]}" --vid=1 "$two")
m2=$(cpu "${mpv_base[@]}" --vid=2 "$two")
mpv2=$(python3 -c "print('%.4f' % (($m1 + $m2) / 5))")
echo "ours $ours2, two mpv runs $mpv2; ours / mpv: $(ratio "$ours2" "$mpv2")"

echo "== the viewer window, rear camera as an inset: 20 s 1920x1080 + 1280x720 30 fps vs two mpv runs"
for views in frontlarge front; do
    cfg="$work/config-$views"
    mkdir -p "$cfg" "$work/runtime-$views"
    chmod 700 "$work/runtime-$views"
    XDG_CONFIG_HOME="$cfg" XDG_DATA_HOME="$cfg/data" XDG_CACHE_HOME="$cfg/cache" XDG_RUNTIME_DIR="$work/runtime-$views" \
        "$build/bench/player/bench_playback" window "$long_two" "$views" > "$work/window-$views.txt"
done
pip=$(value cpu_per_video_second < "$work/window-frontlarge.txt")
front=$(value cpu_per_video_second < "$work/window-front.txt")
two_mpv=(mpv --no-config --vo=x11 --ao=null)
p1=$(cpu "${two_mpv[@]}" --vid=1 "$long_two")
p2=$(cpu "${two_mpv[@]}" --vid=2 "$long_two")
mpv_pip=$(python3 -c "print('%.4f' % (($p1 + $p2) / 20))")
echo "window, front large + rear inset: $pip CPU s per video s ($(tr '\n' ' ' < "$work/window-frontlarge.txt"))"
echo "window, front only (same clip):   $front"
echo "two mpv runs (--vid=1, --vid=2, own window size): $mpv_pip"
echo "  inset / two mpv: $(ratio "$pip" "$mpv_pip"); front only / two mpv: $(ratio "$front" "$mpv_pip")"

echo "== latency on one_track.mp4"
one="$clips/one_track.mp4"
open_ms=$("$build/bench/player/bench_playback" open "$one" | value open_to_first_picture_ms)
seek_ms=$("$build/bench/player/bench_playback" seek "$one" | value seek_to_new_picture_ms)
# mpv: start, show one frame and quit; the seek is the same with --start, less the plain start.
mpv_open=$(wall "${mpv_base[@]}" --frames=1 "$one")
mpv_seek_total=$(wall "${mpv_base[@]}" --frames=1 --start=3 "$one")
mpv_seek=$(python3 -c "print('%.2f' % max(0.5, $mpv_seek_total - $mpv_open))")
echo "open -> first picture: ours $open_ms ms (in process), mpv $mpv_open ms (whole process run)"
echo "  ours / mpv: $(ratio "$open_ms" "$mpv_open")"
echo "seek -> new picture: ours $seek_ms ms, mpv ~$mpv_seek ms (difference of two runs)"
echo "  ours / mpv: $(ratio "$seek_ms" "$mpv_seek")"

echo "== sound decoder: ours vs gst-libav's on the 20 s clip's sound (AAC 128k)"
sound="$work/sound.mp4"
ffmpeg -hide_banner -loglevel error -nostdin -y -i "$long" -map 0:a -c copy "$sound"
"$build/bench/player/bench_decoder" "$sound" 9 avdec_aac

echo "== damaged clips: pictures out of our decoder and gst-libav's, anchor ffmpeg's decode"
mkdir -p "$work/damaged"
"$build/bench/player/bench_damaged" "$work/damaged" "$clips"/whole_h26[45]_640x360.mp4 \
    "$clips"/whole_h26[45]_2048x1152.mp4 --count 18 2>/dev/null
