# Shared set-up of the screenshot scripts (sourced, not run).
#   need_built FILE...    stop unless each built program is there
#   need_tools TOOL...    stop unless each tool is installed
#   private_session DIR   private preferences (English, km/h), data, cache and
#                         runtime folders under DIR, exported for what follows
#   demo_card_drives DIR  present the demo card made in DIR as the only removable drive

need_built() {
    local f
    for f in "$@"; do
        [ -x "$f" ] || { echo "no $f: build first" >&2; exit 1; }
    done
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
}

private_session() {
    mkdir -p "$1/config/QB731" "$1/data" "$1/cache" "$1/runtime"
    chmod 700 "$1/runtime"
    printf '[global]\nlanguage=en\nspeedkm=km\n' > "$1/config/QB731/local.ini"
    export XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache"
    export XDG_RUNTIME_DIR="$1/runtime" QT_QPA_PLATFORM=xcb
}

demo_card_drives() {
    export QB731_MOUNTINFO="$1/system/mountinfo" QB731_SYSFS="$1/system/sys"
    export QB731_DEVDISK="$1/system/dev"
}

# on_neutral_card DIR CMD...   runs CMD with DIR seen at /media/QB731, in a
#                              mount namespace of its own, so the viewer's folder
#                              line names no folder of this machine
on_neutral_card() {
    local card=$1
    shift
    unshare --user --map-root-user --mount sh -c \
        'mount -t tmpfs tmpfs /media && mkdir /media/QB731 && mount --bind "$0" /media/QB731 && exec "$@"' \
        "$card" "$@"
}
