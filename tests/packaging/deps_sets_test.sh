#!/usr/bin/env bash
# The set-up script's two sets as the two README commands use them: `make run`
# installs what running needs and none of the test tools; `make test` installs
# that and the test tools.
#   deps_sets_test.sh <source folder>
set -euo pipefail
source=$1
fail() { echo "FAIL: $*"; exit 1; }

run_set=$("$source/scripts/install-deps.sh" --print)
test_set=$("$source/scripts/install-deps.sh" --test --print)
for needed in cmake qt6-base-dev qt6-webengine-dev gstreamer1.0-libav ffmpeg fonts-noto-cjk \
    gstreamer1.0-x libx264-dev; do
    grep -qx "$needed" <<<"$run_set" || fail "running needs $needed, the run set lacks it"
done
for tool in clang lintian weston xvfb libbenchmark-dev gpsbabel xdotool qt6-base-private-dev mpv; do
    ! grep -qx "$tool" <<<"$run_set" || fail "the run set installs the test tool $tool"
    grep -qx "$tool" <<<"$test_set" || fail "the test set lacks $tool"
done
while read -r p; do
    grep -qx "$p" <<<"$test_set" || fail "the test set lacks $p of the run set"
done <<<"$run_set"

# What the two commands call (make -n prints without running).
run_commands=$(make -n -C "$source" run BUILD=/nonexistent JOBS=1)
test_commands=$(make -n -C "$source" test BUILD=/nonexistent ASAN_BUILD=/nonexistent JOBS=1)
grep -q 'install-deps.sh$' <<<"$run_commands" || fail "make run does not call the set-up script alone"
! grep -q 'install-deps.sh --test' <<<"$run_commands" || fail "make run installs the test tools"
grep -q 'QB731_TESTS=OFF' <<<"$run_commands" || fail "make run builds the tests"
grep -q 'install-deps.sh --test' <<<"$test_commands" || fail "make test does not install the test tools"
echo "run set: $(wc -l <<<"$run_set") packages, test set: $(wc -l <<<"$test_set")"
