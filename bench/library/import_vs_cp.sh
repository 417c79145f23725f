#!/usr/bin/env bash
# The import's throughput against cp -r of the same files to the same disk,
# in one run: a fake card of real clips (1080p H.264, made by the test clip
# maker), each pass started with the card's pages dropped from the cache, so
# both read it from the disk. cp is timed with and without a final sync (the
# import flushes every file and reads it back from the disk before taking it).
# Each pass times cp and the import one after the other, so the ratio of a
# pass compares runs under the same load; the min and median of those ratios
# are printed with the medians, and the load average of each pass.
#   bench/library/import_vs_cp.sh [build-folder] [clips] [seconds-per-clip] [passes]
set -euo pipefail
build=${1:-build}
clips=${2:-40}
seconds=${3:-60}
passes=${4:-3}
library="$build/src/library/qb731-library"
maker="$(dirname "$0")/../../tests/fixtures/clips/make_clips.sh"
[ -x "$library" ] || { echo "no $library: build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/qb731-import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card/DCIM" "$work/config"
export XDG_CONFIG_HOME="$work/config"
"$maker" --long "$work/one.mp4" "$seconds"
for i in $(seq 1 "$clips"); do
    name=$(printf 'REC_2024_05_%02d_%02d_%02d_00.mp4' $((1 + i / 24)) $((i % 24)) $((i % 60)))
    cp "$work/one.mp4" "$work/card/DCIM/$name"
    printf '%08d' "$i" >> "$work/card/DCIM/$name" # each clip its own content
done
bytes=$(du -sb "$work/card" | cut -f1)

evict() {
    python3 - "$1" <<'PY'
import os, sys
for root, _, files in os.walk(sys.argv[1]):
    for f in files:
        fd = os.open(os.path.join(root, f), os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}
now() { date +%s.%N; }
rate() { echo "scale=1; $bytes / ($2 - $1) / 1000000" | bc; }

cp_sync=() cp_plain=() imports=() ratios=() loads=()
for pass in $(seq 1 "$passes"); do
    rm -rf "$work/copy" "$work/library"
    sync
    evict "$work/card"
    t0=$(now); cp -r "$work/card" "$work/copy"; t1=$(now); sync; t2=$(now)
    cp_plain+=("$(rate "$t0" "$t1")") cp_sync+=("$(rate "$t0" "$t2")")
    rm -rf "$work/copy"
    sync
    evict "$work/card"
    t0=$(now); "$library" --library "$work/library" import "$work/card" >/dev/null 2>&1; t1=$(now)
    imports+=("$(rate "$t0" "$t1")")
    ratios+=("$(echo "scale=2; ${imports[-1]} / ${cp_sync[-1]}" | bc)")
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
minimum() { printf '%s\n' "$@" | sort -n | head -n 1; }
echo "card: $clips clips, $bytes bytes; $passes passes (MB/s: min / median)"
echo "cp -r:               $(minimum "${cp_plain[@]}") / $(median "${cp_plain[@]}")"
echo "cp -r + sync:        $(minimum "${cp_sync[@]}") / $(median "${cp_sync[@]}")"
echo "qb731-library import: $(minimum "${imports[@]}") / $(median "${imports[@]}")"
echo "import / (cp -r + sync), medians: $(echo "scale=2; $(median "${imports[@]}") / $(median "${cp_sync[@]}")" | bc)"
echo "import / cp -r, medians:          $(echo "scale=2; $(median "${imports[@]}") / $(median "${cp_plain[@]}")" | bc)"
echo "import / (cp -r + sync), per pass:  ${ratios[*]} (min $(minimum "${ratios[@]}"), median $(median "${ratios[@]}"))"
echo "load average, per pass:             ${loads[*]}"
