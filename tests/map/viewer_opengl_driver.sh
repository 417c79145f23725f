#!/usr/bin/env bash
# The real viewer under Xvfb (whose OpenGL is Mesa's llvmpipe) finds that
# renderer through its probe and loads no OpenGL driver into its process
# once its window and map are up; asked for OpenGL composition, the same
# binary does load one, which shows that the check sees a driver when there
# is one.
#   viewer_opengl_driver.sh <qb731 executable>
set -euo pipefail
exe=$1
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export EXE=$exe WORK=$work

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    driver="libLLVM|_dri\.so|libgallium"
    # The web engine'"'"'s renderers are forked by its zygote, a child of the
    # viewer: a grandchild means a page is being drawn.
    has_renderer() {
        local child
        for child in $(pgrep -P "$1"); do
            pgrep -P "$child" >/dev/null && return 0
        done
        return 1
    }
    # Waits (up to $1 seconds) until the command that follows succeeds.
    await() {
        local until=$((SECONDS + $1))
        shift
        until "$@"; do
            [ "$SECONDS" -lt "$until" ] || return 1
            sleep 0.2
        done
    }
    drivers_of() { grep -oE "[^/ ]*($driver)[^ /]*$" "/proc/$1/maps" | sort -u || true; }
    has_driver() { [ -n "$(drivers_of "$1")" ]; }
    # A search walks the window tree, and a window that goes meanwhile
    # (the splash, the probe'"'"'s) ends that search with an X error: ask
    # again until the window shows.
    viewer_window() {
        wid=$(xdotool search --onlyvisible --pid "$1" --name "^QB731 Viewer$" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ]
    }
    # Starts the viewer with a private session, waits for its window and its
    # map'"'"'s web engine, prints the drivers mapped into the viewer process.
    # A loaded machine (the whole suite in parallel) may take tens of seconds
    # for each step: the waits end on the event, their bounds are only there
    # for a viewer that never gets there.
    mapped_drivers() {
        local home=$WORK/$1 pid wid=""
        mkdir -p "$home/config/QB731" "$home/data" "$home/cache" "$home/runtime" "$home/drives"
        chmod 700 "$home/runtime"
        printf "[global]\nlanguage=en\nspeedkm=km\n" > "$home/config/QB731/local.ini"
        : > "$home/drives/mountinfo"
        env -u QT_QUICK_BACKEND -u QT_XCB_GL_INTEGRATION HOME="$home" XDG_CONFIG_HOME="$home/config" \
            XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
            QB731_MOUNTINFO="$home/drives/mountinfo" QT_QPA_PLATFORM=xcb QB731_COMPOSITION="$2" \
            "$EXE" > "$home/viewer.log" 2>&1 &
        pid=$!
        await 90 viewer_window "$pid" || { echo "no viewer window" >&2; kill "$pid"; return 1; }
        # The web engine starts its GPU side (inside this process) before its
        # first renderer process.
        await 90 has_renderer "$pid" || { echo "no web engine renderer" >&2; kill "$pid"; return 1; }
        if [ "$3" = expected ]; then
            # Where a driver is to come, it is waited for.
            await 60 has_driver "$pid" || true
        else
            # Where none may come, a little time for one that would.
            sleep 2
        fi
        drivers_of "$pid"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    }
    # The program as its own probe names the software renderer it would get.
    renderer=$(QB731_RENDERER_PROBE=1 QT_QPA_PLATFORM=xcb timeout 90 "$EXE" 2>/dev/null || true)
    case "$renderer" in
        *llvmpipe*) ;;
        *) echo "FAIL: the probe answered \"$renderer\", not llvmpipe"; exit 1 ;;
    esac
    software=$(mapped_drivers auto auto none)
    if [ -n "$software" ]; then
        echo "FAIL: the viewer on a software OpenGL maps:" $software
        exit 1
    fi
    opengl=$(mapped_drivers opengl opengl expected)
    if [ -z "$opengl" ]; then
        echo "FAIL: with OpenGL composition no driver was seen; the check would miss one"
        exit 1
    fi
    echo "no OpenGL driver on the software path; with OpenGL composition: $(echo $opengl)"
'
