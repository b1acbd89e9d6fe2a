#!/usr/bin/env bash
# Renders the same material with the kivo-render of two builds (e.g. against two framework versions)
# and fails unless every output is byte-identical: the demo's commands, the free-running echo (whose
# time is read straight from its parameter), every preset of every plug-in, and the CLAP modules in
# kivo-clap-host when both builds have them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
first="${1:?usage: compare-builds.sh BUILD_DIR OTHER_BUILD_DIR}"
second="${2:?usage: compare-builds.sh BUILD_DIR OTHER_BUILD_DIR}"

work="$(mktemp -d)"
# KIVO_COMPARE_KEEP=1 keeps the renders (a<N>.wav from the first build, b<N>.wav from the other).
if [ -n "${KIVO_COMPARE_KEEP:-}" ]; then trap 'echo "renders kept in $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
"$root/scripts/demo-material.sh" "$work" > /dev/null
voice="$work/voice.wav"

jobs=(
    "kivophon --in $voice --midi $work/chords.mid"
    "kivophonfx --in $voice --chord 48,55,60,64 --set carrier=Super Saw"
    "kivohall --in $voice"
    "kivohall --in $voice --preset Stadium --bpm 120"
    "kivohall --in $voice --set delaySync=off --set delay=0.6"
    "kivohall --in $voice --set delaySync=off --set delayMs=350 --set delay=0.6"
)
for plugin in kivophon kivophonfx kivohall; do
    notes=" --chord 48,55,60"
    [ "$plugin" = kivohall ] && notes=""
    while IFS= read -r preset; do
        jobs+=("$plugin --in $voice --preset $preset$notes")
    done < <("$first/tools/kivo-render/kivo-render" "$plugin" --list-presets | sed -E 's/ {2,}.*$//')
done

# Arguments are split at " --", so that values with spaces ("Super Saw", preset names) stay whole.
render() {
    local build="$1" job="$2" out="$3"
    local -a args=()
    IFS=$'\n' read -r -d '' -a parts < <(printf '%s' "$job" | sed 's/ --/\n--/g' && printf '\0') || true
    args+=("${parts[0]}")
    for part in "${parts[@]:1}"; do
        args+=("${part%% *}")
        [ "$part" = "${part%% *}" ] || args+=("${part#* }")
    done
    "$build/tools/kivo-render/kivo-render" "${args[@]}" --out "$out" --quiet
}

different=0
for i in "${!jobs[@]}"; do
    render "$first" "${jobs[$i]}" "$work/a$i.wav"
    render "$second" "${jobs[$i]}" "$work/b$i.wav"
    if ! cmp -s "$work/a$i.wav" "$work/b$i.wav"; then
        echo "differs: kivo-render ${jobs[$i]}"
        different=$((different + 1))
    fi
done
compared=${#jobs[@]}

# The CLAP modules of both builds, in kivo-clap-host (built with the CLAP tree only).
clap_host() { echo "$1/tools/kivo-clap-host/kivo-clap-host"; }
if [ -x "$(clap_host "$first")" ] && [ -x "$(clap_host "$second")" ]; then
    for job in "Kivophon --chord 48,55,60" "KivophonFX --chord 48,55,60,64" "Kivohall --bpm 120"; do
        plugin="${job%% *}"
        for side in a b; do
            build="$first"
            [ "$side" = a ] || build="$second"
            module="$(ls "$build"/plugin/"$plugin"_artefacts/*/CLAP/"$plugin.clap")"
            # shellcheck disable=SC2086 # the job's options are words
            "$(clap_host "$build")" "$module" --in "$voice" --out "$work/clap-$side.wav" ${job#* } > /dev/null
        done
        if ! cmp -s "$work/clap-a.wav" "$work/clap-b.wav"; then
            echo "differs: kivo-clap-host $job"
            different=$((different + 1))
        fi
        compared=$((compared + 1))
    done
else
    echo "CLAP renders not compared: a build has no kivo-clap-host"
fi

echo "$compared renders compared, $different differ"
[ "$different" -eq 0 ]
