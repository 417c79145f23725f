#!/usr/bin/env bash
# Runs a test program as a client of a headless Weston of its own:
#   run_under_weston.sh <program> [arguments...]
# Weston gets a private runtime folder and socket; when it cannot start here
# (not installed, or refusing to run), the test is skipped with the reason
# printed (exit 77). Weston is always stopped at the end.
set -uo pipefail
skip() { echo "SKIP: $*"; exit 77; }
command -v weston >/dev/null || skip "weston is not installed (scripts/install-deps.sh installs it)"

runtime=$(mktemp -d)
chmod 700 "$runtime"
log="$runtime/weston.log"
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket=qb731-test --idle-time=0 \
    --shell=desktop-shell.so >"$log" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null; wait $weston_pid 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
    [ -S "$runtime/qb731-test" ] && break
    kill -0 $weston_pid 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$runtime/qb731-test" ]; then
    echo "--- weston's log:"; tail -n 20 "$log"
    skip "headless Weston did not start"
fi
XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=qb731-test QT_QPA_PLATFORM=wayland "$@"
