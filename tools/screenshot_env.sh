# Shared set-up of the screenshot scripts (sourced, not run).
#   need_built FILE...    stop unless each built program is there
#   need_tools TOOL...    stop unless each tool is installed
#   private_session DIR   private preferences (English, km/h), data, cache and
#                         runtime folders under DIR, exported for what follows
#   demo_card_drives DIR  present the demo card made in DIR as the only removable drive
#   demo_card_neutral DIR the same, the card described as mounted at /media/QB731 and
#                         its clip folder the last folder (run under on_neutral_card DIR/card)
#   need_mount_namespace  stop unless on_neutral_card can work here
#   on_neutral_card DIR CMD...  run CMD with DIR seen at /media/QB731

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

demo_card_neutral() {
    sed -i "s| $1/card | /media/QB731 |" "$1/system/mountinfo"
    sed -i "s|^lastfolder=.*|lastfolder=/media/QB731/video|" "$XDG_CONFIG_HOME/QB731/local.ini"
    demo_card_drives "$1"
}

# The pictures show the viewer's folder line, which must name no folder of this
# machine: each card is mounted at /media/QB731 in a user and mount namespace
# of the script's own. That needs unprivileged user namespaces (Debian's
# default, kernel.unprivileged_userns_clone=1) or root.
need_mount_namespace() {
    need_tools unshare
    unshare --user --map-root-user --mount true 2>/dev/null || {
        echo "unshare cannot make a user and mount namespace here: the screenshots need" \
             "unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1) or root" >&2
        exit 1
    }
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
