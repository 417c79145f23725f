#!/usr/bin/env bash
# Starts the real settings editor under Xvfb on a sample camera card and
# saves a screenshot of its window, and with a dialog folder also one of each
# option dialog as it opens over the window (clicked open as a user does).
#   tools/settings-screenshot.sh [build-folder] [output.png] [language] [dialog-folder]
# Writes <dialog-folder>/option-dialog-0.png ... option-dialog-7.png (7 is the
# memory partition warning). The card is a temporary folder presented as a
# removable disk through the drive listing's overrides (QB731_MOUNTINFO,
# QB731_SYSFS, QB731_DEVDISK); preferences live in a temporary XDG folder, so
# nothing of the user's is read or written.
set -euo pipefail

build=${1:-build}
out=${2:-docs/settings-editor.png}
language=${3:-en}
dialogs=${4:-}
exe="$build/src/app/qb731"
if [ ! -x "$exe" ]; then
    echo "no program at $exe: build it first" >&2
    exit 1
fi
for tool in xvfb-run ffmpeg xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A USB disk sdb with one partition, mounted at $work/media/QB731CARD.
card="$work/media/QB731CARD"
part="$work/sys/devices/usb/block/sdb/sdb1"
mkdir -p "$part" "$work/sys/dev/block" "$work/dev/by-label" "$card/setting" "$card/update"
echo 1 > "$work/sys/devices/usb/block/sdb/removable"
echo 1 > "$part/partition"
ln -s "$part" "$work/sys/dev/block/8:17"
ln -s ../../sdb1 "$work/dev/by-label/QB731CARD"
printf '40 20 8:17 / %s rw,relatime shared:40 - vfat /dev/sdb1 rw\n' "$card" > "$work/mountinfo"

# The card: a few values off their defaults.
printf 'resolutionvalue:3\nqualityvalue:2\nframevalue:3\nsoundvalue:1\nparkingvalue:2\nmotionvalue:1\n' \
    > "$card/setting/setting.dat"
printf '\x02' > "$card/setting/setspeakervalue.dat"
printf '\x0a' > "$card/setting/setsensitivityvalue1.dat"
printf '\x09' > "$card/setting/setsensitivityvalue2.dat"
printf '\x02' > "$card/setting/setpartitionvalue.dat"
printf '\x03' > "$card/setting/setsecurityvalue.dat"
printf '\x00' > "$card/setting/setmotoverwritevalue.dat"

mkdir -p "$work/config/QB731" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
printf '[global]\nlanguage=%s\nspeedkm=km\n' "$language" > "$work/config/QB731/local.ini"

mkdir -p "$(dirname "$out")"
[ -z "$dialogs" ] || mkdir -p "$dialogs"
export QB731_MOUNTINFO="$work/mountinfo" QB731_SYSFS="$work/sys" QB731_DEVDISK="$work/dev"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
export EXE="$exe" OUT="$out" DIALOGS="$dialogs" VERSION_FILE="$card/update/version.txt"

# The screen is the window's size, so the window fills it wherever it is placed.
xvfb-run -a -s "-screen 0 554x730x24" bash -c '
    set -euo pipefail
    shot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 554x730 -i "$DISPLAY" -frames:v 1 "$1"; }
    run_editor() {
        "$EXE" --settings & pid=$!
        sleep "${QB731_SHOT_DELAY:-3}"
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the settings editor ended before the screenshot" >&2
            exit 1
        fi
    }
    stop_editor() {
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    }

    # A 24 V camera: the 12 V cut-off shows disabled.
    printf "QB731AB 1.02.07 0.31 24V\r\n" > "$VERSION_FILE"
    run_editor
    shot "$OUT"
    stop_editor
    [ -n "$DIALOGS" ] || exit 0

    # No supply class: every option button can be opened. Each dialog is
    # opened by a click on its button (the last one by choosing another
    # memory partition type) and closed by its Cancel button; dialogs open
    # centred over the window: x = (554 - width) / 2, y = (730 - height) / 2.
    printf "QB731AB 1.02.07 0.31\r\n" > "$VERSION_FILE"
    run_editor
    #        button     dialog width height cancel at
    for dialog in "484 86 554 260 408 221" "484 143 554 260 408 221" "483 383 554 260 408 221" \
                "218 489 554 147 408 108" "348 489 554 147 408 108" "478 489 554 147 408 108" \
                "265 592 241 260 95 221" "366 560 554 260 408 221"; do
        set -- $dialog
        n=${n:-0}
        xdotool mousemove "$1" "$2" click 1
        sleep 1.2
        xdotool mousemove 2 2
        sleep 0.3
        shot "$DIALOGS/option-dialog-$n.png"
        xdotool mousemove $(( (554 - $3) / 2 + $5 + 30 )) $(( (730 - $4) / 2 + $6 + 14 )) click 1
        sleep 0.6
        n=$((n + 1))
    done
    stop_editor
'
echo "screenshot: $out${dialogs:+ and $dialogs/option-dialog-0..7.png}"
