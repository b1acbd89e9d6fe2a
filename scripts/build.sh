#!/usr/bin/env bash
# Configures and builds everything into ./build (or $KIVO_BUILD_DIR). Extra arguments go to cmake.
# KIVO_CLAP_DIR, when set, names the clap-juce-extensions tree the CLAP modules are built with.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"

export CCACHE_BASEDIR="$root"
export CCACHE_COMPRESS=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

args=("$@")
if [ -n "${KIVO_CLAP_DIR:-}" ]; then
    args+=(-DKIVO_CLAP_DIR="$(cd "$KIVO_CLAP_DIR" && pwd)")
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${args[@]}"
elif [ ${#args[@]} -gt 0 ]; then
    cmake -S "$root" -B "$build" "${args[@]}"
fi
cmake --build "$build" --parallel "$(nproc)"
