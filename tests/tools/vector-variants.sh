#!/usr/bin/env bash
# The DSP's vector variants (AVX-512, AVX2 and baseline x86-64, picked at load time) render the same
# bytes: each case is rendered natively and on emulated Haswell (AVX2) and Nehalem (baseline) CPUs.
#
#     vector-variants.sh KIVO-RENDER
set -euo pipefail
render="$1"

if [ "$(uname -m)" != "x86_64" ] || ! command -v qemu-x86_64 > /dev/null || ! command -v sox > /dev/null; then
    echo "skipped: needs an x86-64 machine, qemu-user and sox (scripts/setup.sh installs them)"
    exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 1 -b 16 "$dir/voice.wav" synth 0.4 sawtooth 180 sine 2400 remix - vol 0.4 2> /dev/null

native=baseline
grep -qw avx2 /proc/cpuinfo && native=AVX2
grep -qw avx512f /proc/cpuinfo && native=AVX-512
echo "natively: the $native variant"

cases=(
    "kivophon --chord 48,52,55,59,60,64,67,71 --set carrier=1 --set clarity=1 --set formant=7"
    "kivophon --chord 36,60,67,84 --set carrier=2 --set unison=on --set voices=5 --set pwm=0.3 --set bands=12"
    "kivophonfx --chord 45,57,64 --set unison=on --set voices=7 --set width=1"
    "kivohall --set unison=on --set shimmer=1 --set lowCut=120 --set highCut=9000 --set decay=0.5 --bpm 128"
)
# A render that fails ends the test with its messages.
run() {
    local where=$1
    shift
    if ! "$@" 2> "$dir/messages"; then
        echo "FAILED to render $where: $case"
        cat "$dir/messages"
        exit 1
    fi
}

failed=0
for case in "${cases[@]}"; do
    read -r -a arguments <<< "$case"
    plugin=${arguments[0]}
    options=("${arguments[@]:1}")
    run "natively" "$render" "$plugin" --in "$dir/voice.wav" --out "$dir/native.wav" "${options[@]}"
    for cpu in Haswell Nehalem; do
        run "on $cpu" qemu-x86_64 -cpu "$cpu" "$render" "$plugin" --in "$dir/voice.wav" --out "$dir/$cpu.wav" "${options[@]}"
        if cmp -s "$dir/native.wav" "$dir/$cpu.wav"; then
            echo "same bytes on $cpu: $case"
        else
            echo "DIFFERENT on $cpu: $case"
            failed=1
        fi
    done
done
exit $failed
