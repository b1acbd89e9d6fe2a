#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang's libFuzzer under the address and undefined-behaviour
# sanitizers and runs each for a bounded time, two at a time. Fails on any crash, leak, sanitizer
# report, broken check, or input that takes longer than the time limit or more than the memory limit.
#
#     scripts/fuzz.sh [SECONDS [TARGET...]]    SECONDS per target (default 60); TARGET: state, audio, midi
#
# The corpus each target grows is kept in build-fuzz/corpus/<target> (or $KIVO_FUZZ_DIR), so that a
# longer campaign (e.g. `nice scripts/fuzz.sh 1800`) goes on from where the last run stopped; the
# seed corpus is written anew each run by kivo-fuzz-seeds. An input that fails is saved in
# build-fuzz/findings/<target>/; `build-fuzz/fuzz/fuzz_<target> FILE` runs it again. A target stops at
# its first finding, unless KIVO_FUZZ_KEEP_GOING=1 (for campaigns): it then fuzzes in a child process
# that is started again after each finding, and the script lists every finding at the end.
# Without clang's fuzzer runtime (scripts/setup.sh installs it) the stage is skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${KIVO_FUZZ_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(state audio midi); fi
jobs="${KIVO_FUZZ_JOBS:-2}"

# Per input: at most 10 s and 2 GB of memory (1 GB in one allocation): hangs and runaway renders fail.
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024)
if [ "${KIVO_FUZZ_KEEP_GOING:-0}" = 1 ]; then
    limits+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
declare -A max_len=([state]=8192 [audio]=8192 [midi]=4096)

if ! command -v clang++ > /dev/null || ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2> /dev/null | grep -q /; then
    echo "fuzzing skipped: clang's libFuzzer runtime is not installed (scripts/setup.sh installs it)"
    exit 0
fi

export CCACHE_BASEDIR="$root"
export CCACHE_COMPRESS=1
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIVO_SANITIZE=fuzz \
        -DKIVO_BUILD_FUZZERS=ON -DKIVO_PLUGIN_HOSTS=OFF \
        -DKIVO_BUILD_PLUGINS=OFF -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCHMARKS=OFF
fi
start=$(date +%s)
cmake --build "$dir" --parallel "$(nproc)" --target fuzzers
built=$(date +%s)

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$dir/fuzz/kivo-fuzz-seeds" "$dir/seeds"

stamp="$dir/logs/started"
mkdir -p "$dir/logs"
touch "$stamp"

run_target() {
    local target="$1" corpus="$dir/corpus/$1" findings="$dir/findings/$1" log="$dir/logs/$1.log"
    mkdir -p "$corpus" "$findings"
    nice "$dir/fuzz/fuzz_$target" "${limits[@]}" -max_len="${max_len[$target]}" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$dir/seeds/$target" > "$log" 2>&1
}

status=0
declare -A pids
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    run_target "$target" &
    pids[$target]=$!
done

for target in "${targets[@]}"; do
    log="$dir/logs/$target.log"
    result=passed
    wait "${pids[$target]}" || result=FAILED
    mapfile -t found < <(find "$dir/findings/$target" -type f -newer "$stamp" | sort)
    if ((${#found[@]} > 0)); then result=FAILED; fi
    [ "$result" = passed ] || status=1
    # The last status line: "#<executions> ... cov: <edges> ft: <features> corp: <inputs>...".
    last=$(grep -E '^#[0-9]+[:[:space:]].*cov: ' "$log" | tail -1 || true)
    runs=$(sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' "$log")
    runs="${runs:-$(echo "$last" | grep -oE '^#[0-9]+' | tr -d '#')}"
    coverage=$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' || true)
    echo "fuzz_$target: $result, ${runs:-0} executions${coverage:+, $coverage}"
    if [ "$result" = FAILED ]; then
        if ((${#found[@]} == 0)); then
            grep -E 'ERROR|runtime error|fuzz check failed|SUMMARY' "$log" | head -10 | sed 's/^/    /'
        fi
        # What each input found does, from a run of it alone (the first ten).
        for input in "${found[@]:0:10}"; do
            what=$( (timeout 120 "$dir/fuzz/fuzz_$target" "${limits[@]:0:3}" "$input" 2>&1 || true) \
                | grep -m1 -E 'fuzz check failed|ERROR: |runtime error' || true)
            what="${what:-(no report when run alone)}"
            echo "    ${input#"$dir"/}: $what"
        done
        ((${#found[@]} <= 10)) || echo "    ... and $((${#found[@]} - 10)) more"
        echo "    (log: ${log#"$root"/})"
    fi
done
echo "fuzz build: $((built - start)) s, fuzzing: $(($(date +%s) - built)) s"
exit $status
