#!/usr/bin/env bash
# Sets up and builds everything, renders a short spoken phrase through each plug-in, and installs
# the plug-ins and their preset libraries for the current user (VST3 to ~/.vst3, LV2 to ~/.lv2, and
# the CLAP modules to ~/.clap when KIVO_CLAP_DIR names the CLAP tree they are built with).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"
out="$root/out/demo"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

render="$build/tools/kivo-render/kivo-render"
mkdir -p "$out"

"$root/scripts/demo-material.sh" "$out"

"$render" kivophon   --in "$out/voice.wav" --midi "$out/chords.mid" --out "$out/kivophon.wav" --quiet
"$render" kivophonfx --in "$out/voice.wav" --chord 48,55,60,64 --set carrier="Super Saw" --out "$out/kivophonfx.wav" --quiet
if "$render" kivohall --list-params > /dev/null 2>&1; then
    "$render" kivohall --in "$out/voice.wav" --out "$out/kivohall.wav" --quiet
    "$render" kivohall --in "$out/voice.wav" --preset "Stadium" --bpm 120 --out "$out/kivohall-stadium.wav" --quiet
fi

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
installed=()
for artefacts in "$build"/plugin/*_artefacts/Release; do
    for bundle in "$artefacts"/VST3/*.vst3 "$artefacts"/LV2/*.lv2 "$artefacts"/CLAP/*.clap; do
        [ -e "$bundle" ] || continue
        target="$HOME/.${bundle##*.}" # ~/.vst3, ~/.lv2 or ~/.clap
        mkdir -p "$target"
        rm -rf "$target/$(basename "$bundle")"
        cp -R "$bundle" "$target/"
        installed+=("$target/$(basename "$bundle")")
    done
done

# The preset libraries (made by the build's kivo-presets target), where hosts' preset browsers look:
# VST3 presets in ~/.vst3/presets/<company>/<plug-in>/, LV2 presets bundles beside the plug-ins.
presets=()
for folder in "$build"/presets/vst3/*/*/; do
    [ -d "$folder" ] || continue
    # The folder also holds the user's own presets: only the library's files are replaced.
    target="$HOME/.vst3/presets/$(basename "$(dirname "$folder")")/$(basename "$folder")"
    mkdir -p "$target"
    cp "$folder"*.vstpreset "$target/"
    presets+=("$target ($(ls "$folder" | wc -l) presets)")
done
for bundle in "$build"/presets/lv2/*.lv2; do
    [ -d "$bundle" ] || continue
    rm -rf "$HOME/.lv2/$(basename "$bundle")"
    cp -R "$bundle" "$HOME/.lv2/"
    presets+=("$HOME/.lv2/$(basename "$bundle") ($(ls "$bundle" | grep -vc '^manifest.ttl$') presets)")
done

echo
echo "Rendered demo audio:"
ls -1 "$out"/*.wav | sed 's/^/  /'
echo "Installed plug-ins:"
printf '  %s\n' "${installed[@]}"
echo "Installed preset libraries:"
printf '  %s\n' "${presets[@]}"
echo "Standalone apps:"
ls -1 "$build"/plugin/*_artefacts/Release/Standalone/* 2>/dev/null | sed 's/^/  /'
