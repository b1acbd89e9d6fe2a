#!/usr/bin/env bash
# Sets up, builds and runs every test. The editors are drawn inside a virtual X display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
start=$(date +%s)
"$root/scripts/build.sh"
built=$(date +%s)

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900
"$root/scripts/sanitizers.sh"
finished=$(date +%s)
echo "build: $((built - start)) s, tests: $((finished - built)) s"
