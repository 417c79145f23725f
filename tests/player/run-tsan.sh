#!/usr/bin/env bash
# The player tests under ThreadSanitizer, in their own build folder (slow, so
# not part of `make test`). Usage: tests/player/run-tsan.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-tsan}
# Accesses made inside the uninstrumented libraries are ignored at the source
# (cheaper than suppressing their reports one by one); Qt Test gets the time
# a sanitizer build needs. Set before the build: the picture generator
# runs during it, and Qt's own threads would fail it.
export TSAN_OPTIONS="halt_on_error=0 die_after_fork=0 ignore_noninstrumented_modules=1 suppressions=$root/tests/player/tsan.supp"
export QTEST_FUNCTION_TIMEOUT=900000
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB731_TSAN=ON -DQB731_BENCH=OFF >/dev/null
cmake --build "$build" -j 8 --target test_player test_video_view test_frame_routines test_av_video_decoder
"$root/tests/fixtures/clips/make_clips.sh" "$build/fixtures/clips"
export QB731_FIXTURES="$build/fixtures" QB731_AUDIO_SINK="fakesink sync=true" QT_QPA_PLATFORM=offscreen
status=0
for t in test_frame_routines test_player test_video_view test_av_video_decoder; do
    log="$build/$t.tsan.log"
    "$build/tests/player/$t" >"$log" 2>&1 || status=1
    echo "$t: $(grep -c 'WARNING: ThreadSanitizer' "$log" || true) reports, $(grep -E '^Totals' "$log")"
done
exit $status
