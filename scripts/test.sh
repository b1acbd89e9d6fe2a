#!/usr/bin/env bash
# Sets up, builds and runs every test. The editors are drawn inside a virtual X display.
#
# Stages: the build against Debian's JUCE and its tests; the sanitizer builds; the fuzz targets, a
# minute each (scripts/fuzz.sh; KIVO_FUZZ_SECONDS changes it); and, when
# KIVO_JUCE8_DIR names a JUCE 8 source tree, a second build against it (build-juce8, or
# $KIVO_JUCE8_BUILD_DIR) with the same tests and a byte-for-byte comparison of the two builds'
# renders. When KIVO_CLAP_DIR names the CLAP wrapper's tree, both builds make the CLAP modules and
# test them (scripts/build.sh passes it on). Each stage's time is printed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"
juce8_build="${KIVO_JUCE8_BUILD_DIR:-$root/build-juce8}"

display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }
run_tests() { (cd "$1" && display ctest --output-on-failure --parallel "$(nproc)" --timeout 900); }

"$root/scripts/setup.sh"
start=$(date +%s)
"$root/scripts/build.sh"
# The benchmarks are not run here (their figures mean nothing on a shared machine), but they are
# built, so that they keep compiling.
cmake --build "$build" --parallel "$(nproc)" --target benchmarks
built=$(date +%s)
run_tests "$build"
tested=$(date +%s)
"$root/scripts/sanitizers.sh"
sanitized=$(date +%s)
"$root/scripts/fuzz.sh" "${KIVO_FUZZ_SECONDS:-60}"
fuzzed=$(date +%s)

juce8="skipped (set KIVO_JUCE8_DIR to a JUCE 8 source tree)"
if [ -n "${KIVO_JUCE8_DIR:-}" ]; then
    # The benchmarks are left out: the first build compiles them.
    KIVO_BUILD_DIR="$juce8_build" "$root/scripts/build.sh" \
        -DJUCE_SOURCE_DIR="$(cd "$KIVO_JUCE8_DIR" && pwd)" -DKIVO_BUILD_BENCHMARKS=OFF
    juce8_built=$(date +%s)
    run_tests "$juce8_build"
    # Both frameworks must render every demo command and preset to the same bytes.
    "$root/scripts/compare-builds.sh" "$build" "$juce8_build"
    juce8="build $((juce8_built - fuzzed)) s, tests $(($(date +%s) - juce8_built)) s"
fi
finished=$(date +%s)

echo "build: $((built - start)) s, tests: $((tested - built)) s, sanitizers: $((sanitized - tested)) s, fuzzing: $((fuzzed - sanitized)) s"
echo "JUCE 8: $juce8"
echo "total: $((finished - start)) s"
