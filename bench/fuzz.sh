#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each one for a while.
#
#   bench/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]      (defaults: 60, build-fuzz)
#   FUZZ_JOBS=8 bench/fuzz.sh                            build parallelism (default 8)
#   FUZZ_FILTER=setting bench/fuzz.sh 30                 only targets whose name contains it
#   FUZZ_ARGS="-max_len=65536" bench/fuzz.sh             extra libFuzzer flags
#
# Targets: every executable named fuzz_* that qb731_add_fuzzer() makes
# (-DQB731_FUZZ=ON). The whole build is also compiled with
# -fsanitize=fuzzer-no-link and ASan+UBSan, so the library code a target calls
# gives coverage feedback, not just the target's own file.
#
# Seed corpus of target fuzz_X, the first that exists:
#   1. the folder named in BUILD_DIR/.../fuzz_X.corpus (a one-line file next to
#      the binary), if the build writes one;
#   2. tests/<folder>/corpus/fuzz_X/ in the source tree (the convention: pass
#      exactly that folder as CORPUS to qb731_add_fuzzer);
#   3. none: the target starts from an empty input.
# The seeds are never written to. New inputs the fuzzer keeps go to
# BUILD_DIR/fuzz-work/fuzz_X/, crashes, leaks and time-outs to
# BUILD_DIR/fuzz-artifacts/fuzz_X/ (worth adding to the seeds once fixed).
#
# Exit status: 0 when no target found a fault, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

seconds=${1:-60}
build=${2:-build-fuzz}
jobs=${FUZZ_JOBS:-8}
filter=${FUZZ_FILTER:-}
extra=${FUZZ_ARGS:-}

./scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQB731_FUZZ=ON -DQB731_CORE_ONLY=ON -DQB731_BENCH=OFF -DQB731_SANITIZE=ON \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

# The executables only (not the helper targets CMake adds next to them).
mapfile -t targets < <(ninja -C "$build" -t targets all \
    | sed -n 's|^\(.*/\)\{0,1\}\(fuzz_[A-Za-z0-9_]*\): [A-Z]*_EXECUTABLE_LINKER.*|\2|p' \
    | grep -F -- "$filter" | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build"
    exit 1
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

find_corpus() {
    local name=$1 bin=$2
    if [ -f "$bin.corpus" ] && [ -d "$(head -n1 "$bin.corpus")" ]; then
        head -n1 "$bin.corpus"
        return
    fi
    find "$src/tests" -type d -path "*/corpus/$name" -print -quit
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

failed=0
summary=()
for name in "${targets[@]}"; do
    bin=$(find "$build" -type f -name "$name" -perm -u+x -print -quit)
    if [ -z "$bin" ]; then
        summary+=("$(printf '%-24s not built' "$name")")
        failed=1
        continue
    fi
    work="$build/fuzz-work/$name"
    artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$work" "$artifacts"
    seeds=$(find_corpus "$name" "$bin")
    log="$build/fuzz-work/$name.log"
    echo "== $name: ${seconds}s, seeds: ${seeds:-none}"
    set +e
    # shellcheck disable=SC2086
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" $extra "$work" ${seeds:+"$seeds"} >"$log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
    kept=$(find "$work" -type f | wc -l)
    if [ $rc -eq 0 ]; then
        verdict=ok
    else
        verdict="FAULT (exit $rc, see $log and $artifacts)"
        failed=1
    fi
    summary+=("$(printf '%-24s runs %-10s exec/s %-8s cov %-6s corpus %-6s %s' \
        "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" "$kept" "$verdict")")
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
