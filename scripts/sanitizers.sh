#!/usr/bin/env bash
# Sanitizer runs, each in its own build without the plug-in bundles:
#  - AddressSanitizer: the state fuzzing of the real processors (thousands of damaged states into
#    setStateInformation) and the validator's own checks on the faulty fixtures;
#  - ThreadSanitizer: every unit test and the validation tests in process, at reduced strictness,
#    editors included. tests/validation/tsan.supp holds the reports inside JUCE judged benign.
# Directories: build-asan and build-tsan (or $KIVO_ASAN_DIR, $KIVO_TSAN_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
asan="${KIVO_ASAN_DIR:-$root/build-asan}"
tsan="${KIVO_TSAN_DIR:-$root/build-tsan}"

export CCACHE_BASEDIR="$root"
export CCACHE_COMPRESS=1

configure() {
    local dir="$1" sanitizer="$2"
    shift 2
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_SANITIZE="$sanitizer" \
            -DKIVO_BUILD_PLUGINS=OFF -DKIVO_BUILD_BENCHMARKS=OFF "$@"
    fi
}

display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

start=$(date +%s)
configure "$asan" address
cmake --build "$asan" --parallel "$(nproc)" --target validation_tests
# Both runs always happen; the script fails at the end if either did.
asan_status=0
ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1" \
    display "$asan/tests/validation/validation_tests" \
    --gtest_filter='InProcess/BuiltProcessors.StateFuzz/*:Faults/*:ValidatorChecks.*' || asan_status=$?
asan_done=$(date +%s)

configure "$tsan" thread
cmake --build "$tsan" --parallel "$(nproc)"
# A test program that replaces malloc itself (to count allocations) cannot run under a sanitizer,
# whose runtime replaces it too: it is set aside, and CTest lists it as not built (excluded below).
while IFS= read -r program; do
    if nm "$program" 2> /dev/null | grep -E ' T malloc$' > /dev/null; then
        echo "not run under the thread sanitizer (replaces the allocator): ${program#"$tsan"/}"
        mv "$program" "$program.replaces-allocator"
    fi
done < <(find "$tsan/tests" -type f -executable ! -name '*.so' ! -name '*.replaces-allocator')
tsan_status=0
(
    cd "$tsan"
    TSAN_OPTIONS="suppressions=$root/tests/validation/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
    KIVO_VALIDATE_STRICTNESS=2 \
        display ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 --exclude-regex '_NOT_BUILT$'
) || tsan_status=$?
tsan_done=$(date +%s)
echo "address sanitizer: $((asan_done - start)) s (status $asan_status), thread sanitizer: $((tsan_done - asan_done)) s (status $tsan_status)"
[ "$asan_status" -eq 0 ] && [ "$tsan_status" -eq 0 ]
