#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, runs them, and folds what they
# found back into the seed folders.
#
#   bench/fuzz.sh [SECONDS] [BUILD_DIR]          build, then run every target in turn
#   bench/fuzz.sh build                          only build
#   bench/fuzz.sh run SECONDS [TARGET...]        run the targets at once, one process each
#   bench/fuzz.sh merge [TARGET...]              minimise a grown corpus into its seed folder
#   bench/fuzz.sh list                           names of the targets
#
# TARGET is a target's full name (fuzz_mp4_boxes); none means every target.
# Environment:
#   FUZZ_BUILD=build-fuzz   build folder (the old form's BUILD_DIR argument wins)
#   FUZZ_WORK=$FUZZ_BUILD   where each target's grown corpus, artifacts, log and
#                           copy of its binary go: WORK/fuzz_X/{corpus,artifacts,bin}
#                           and WORK/fuzz_X.log
#   FUZZ_JOBS=8             build parallelism
#   FUZZ_NO_BUILD=1         run or merge with the binaries already built
#   FUZZ_FILTER=setting     only targets whose name contains it
#   FUZZ_ARGS="-max_len=65536"  extra libFuzzer flags
# Run it under `nice -n 19` on a shared machine; a long run goes in the
# background, e.g.
#   FUZZ_WORK=/tmp/fuzz nohup nice -n 19 bench/fuzz.sh run 3600 >/tmp/fuzz/run.log 2>&1 &
# and afterwards (or to stop one early: kill its process, then merge)
#   FUZZ_WORK=/tmp/fuzz FUZZ_NO_BUILD=1 bench/fuzz.sh merge
#
# Every target runs from a copy of its binary under WORK, so rebuilding while
# a long run goes on is safe, and merge uses that same copy when it exists.
# The whole build is compiled with -fsanitize=fuzzer-no-link and ASan+UBSan,
# so the library code a target calls gives coverage feedback too.
#
# Seed corpus of target fuzz_X, the first that exists:
#   1. the folder named in BUILD_DIR/.../fuzz_X.corpus (a one-line file next to
#      the binary), which qb731_add_fuzzer() writes;
#   2. tests/<folder>/corpus/fuzz_X/ in the source tree;
#   3. none: the target starts from an empty input.
# Runs never write to the seeds; merge adds to them only the inputs that
# reach code the seeds do not (libFuzzer's -merge=1), keeping every seed.
#
# Exit status: 0 when no target found a fault, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

mode=legacy
case "${1:-}" in
    build | run | merge | list) mode=$1; shift ;;
esac

build=${FUZZ_BUILD:-build-fuzz}
seconds=60
if [ "$mode" = legacy ]; then
    seconds=${1:-60}
    build=${2:-$build}
elif [ "$mode" = run ]; then
    seconds=${1:?run needs SECONDS}
    shift
fi
work_root=${FUZZ_WORK:-$build}
jobs=${FUZZ_JOBS:-8}
filter=${FUZZ_FILTER:-}
extra=${FUZZ_ARGS:-}
chosen=("$@")
[ "$mode" = legacy ] && chosen=()

configure() {
    ./scripts/install-deps.sh
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQB731_FUZZ=ON -DQB731_CORE_ONLY=ON -DQB731_BENCH=OFF -DQB731_SANITIZE=ON \
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
}

# The executables only (not the helper targets CMake adds next to them).
all_targets() {
    ninja -C "$build" -t targets all \
        | sed -n 's|^\(.*/\)\{0,1\}\(fuzz_[A-Za-z0-9_]*\): [A-Z]*_EXECUTABLE_LINKER.*|\2|p' \
        | grep -F -- "$filter" | sort -u
}

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
    configure
fi
if [ ${#chosen[@]} -gt 0 ]; then
    targets=("${chosen[@]}")
else
    mapfile -t targets < <(all_targets)
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build"
    exit 1
fi
if [ "$mode" = list ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi
[ "$mode" = build ] && exit 0

find_corpus() {
    local name=$1 bin=$2
    if [ -f "$bin.corpus" ] && [ -d "$(head -n1 "$bin.corpus")" ]; then
        head -n1 "$bin.corpus"
        return
    fi
    find "$src/tests" -type d -path "*/corpus/$name" -print -quit
}

built_binary() {
    find "$build" -type f -name "$1" -perm -u+x -print -quit 2>/dev/null || true
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# Runs one target for $seconds; its result line goes to WORK/fuzz_X.result.
run_one() {
    local name=$1 bin=$2 seeds=$3
    local dir="$work_root/$name"
    local log="$work_root/$name.log"
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/bin"
    cp -f "$bin" "$dir/bin/$name"
    [ -f "$bin.corpus" ] && cp -f "$bin.corpus" "$dir/bin/$name.corpus"
    echo "== $name: ${seconds}s, seeds: ${seeds:-none}, log: $log"
    local rc=0
    # shellcheck disable=SC2086
    "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" $extra "$dir/corpus" ${seeds:+"$seeds"} >"$log" 2>&1 || rc=$?
    local runs speed cov kept verdict
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
    kept=$(find "$dir/corpus" -type f | wc -l)
    if [ $rc -eq 0 ]; then
        verdict=ok
    else
        verdict="FAULT (exit $rc, see $log and $dir/artifacts)"
    fi
    printf '%-24s %6ss runs %-10s exec/s %-8s cov %-6s corpus %-6s %s\n' \
        "$name" "$seconds" "${runs:-?}" "${speed:-?}" "${cov:-?}" "$kept" "$verdict" >"$work_root/$name.result"
    [ $rc -eq 0 ]
}

mkdir -p "$work_root"
failed=0

if [ "$mode" = merge ]; then
    for name in "${targets[@]}"; do
        dir="$work_root/$name"
        bin="$dir/bin/$name"
        [ -x "$bin" ] || bin=$(built_binary "$name")
        seeds=$(find_corpus "$name" "${bin:-/nonexistent}")
        if [ -z "$bin" ] || [ -z "$seeds" ] || [ ! -d "$dir/corpus" ]; then
            echo "$name: nothing to merge (binary ${bin:-missing}, seeds ${seeds:-missing}, corpus $dir/corpus)"
            continue
        fi
        before=$(find "$seeds" -type f | wc -l)
        if "$bin" -merge=1 -timeout=10 -rss_limit_mb=2048 "$seeds" "$dir/corpus" >"$work_root/$name.merge.log" 2>&1; then
            after=$(find "$seeds" -type f | wc -l)
            echo "$name: seeds $before -> $after ($seeds)"
        else
            echo "$name: merge FAILED, see $work_root/$name.merge.log"
            failed=1
        fi
    done
    exit $failed
fi

pids=()
names=()
for name in "${targets[@]}"; do
    bin=$(built_binary "$name")
    if [ -z "$bin" ]; then
        printf '%-24s not built\n' "$name" >"$work_root/$name.result"
        failed=1
        continue
    fi
    seeds=$(find_corpus "$name" "$bin")
    if [ "$mode" = run ]; then
        run_one "$name" "$bin" "$seeds" &
        pids+=($!)
        names+=("$name")
    else
        run_one "$name" "$bin" "$seeds" || failed=1
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done

echo
for name in "${targets[@]}"; do
    cat "$work_root/$name.result" 2>/dev/null || printf '%-24s no result\n' "$name"
done
exit $failed
