#!/usr/bin/env bash
# Runs one CLAP module in kivo-clap-host and checks it as a host would meet it: its description
# (ports, parameter IDs, stepped controls), renders byte-identical to kivo-render's for the same
# input, notes and automation, silence where the vocoder has no voice or no notes, note ends with
# open key and channel, host tempo, every preset's state loaded and saved back unchanged, the presets
# a host's browser finds through the preset-discovery factory and loads through the preset-load
# extension, and the editor embedded in an X window. Prints one line per check and a result line.
#
#   clap-host.sh PLUGIN MODULE.clap KIVO_CLAP_HOST KIVO_RENDER PRESET_LIBRARY_FOLDER
set -euo pipefail
name="${1:?usage: clap-host.sh PLUGIN MODULE.clap KIVO_CLAP_HOST KIVO_RENDER PRESET_LIBRARY_FOLDER}"
module="$2" host="$3" render="$4" library="${5:?the folder of the preset library files}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$0" "$@"
fi

# Three seconds of the demo voice, in stereo (the modules' ports are stereo), and as long a silence.
"$root/scripts/demo-material.sh" "$work" > /dev/null
sox "$work/voice.wav" -c 2 "$work/v.wav" trim 0 3
sox -n -r "$(soxi -r "$work/v.wav")" -c 2 -b 16 "$work/silence.wav" trim 0 3

passed=()
fail() { echo "FAIL clap_host $name: $*"; exit 1; }
pass() { echo "ok   $1: $2"; passed+=("$1"); }
clap() { "$host" "$module" "$@"; }
kivo() { "$render" "$name" --quiet --raw "$@"; }
# The peak of a file from SECONDS on, in dBFS (-999 for digital silence).
peak() {
    sox "$1" -n trim "${2:-0}" stat 2>&1 | awk '/^Maximum amplitude/ {a = $3} /^Minimum amplitude/ {b = -$3}
        END {m = a > b ? a : b; if (m <= 0) print -999; else printf "%.1f\n", 20 * log(m) / log(10)}'
}
less() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a < b)}'; }
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

# The parameters' CLAP IDs: the wrapper's 32-bit hash of each parameter's ID, which sessions store,
# and which are stepped (the switches: the wrapper marks no other). Written out here so that a
# change of either shows.
case "$name" in
    kivophon | kivophonfx)
        expected_params="554360568 Carrier -
3454440098 Unison stepped
3483977089 Unison Voices -
111430 PWM -
93503710 Bands -
853581844 Clarity -
3617523363 Formant -
108124 Mix -
113126854 Width -
102865796 Level -
2443076131 Sustain stepped
3527019511 Carrier Solo stepped
3026009009 Follow Voice stepped
98444197 Glide -
106079 Key -
109250890 Scale -
696768774 Harmony -"
        ;;
    kivohall)
        expected_params="3059471 Comp -
95852938 Drive -
96586 Air -
113126854 Width -
95467907 Delay -
816136206 Delay Time -
3825847998 Delay Sync stepped
1550347913 Delay Free Time -
110245659 Tempo (no host) -
3360614866 Reverb -
2061464833 Shimmer -
3198072398 Low Cut -
915452224 High Cut -
108124 Mix -
3454440098 Unison stepped
3426868977 Tone On stepped
2282803589 Space On stepped
2986180324 Echo On stepped
3475008350 Verb On stepped
95459258 Decay -
3289454849 Output -"
        ;;
    *) fail "unknown plug-in" ;;
esac

# Description: identity, ports and parameters.
clap --describe > "$work/describe.txt" || fail "--describe failed"
grep -qx "plugin	com.halvane.$name	.*" "$work/describe.txt" || fail "wrong plug-in ID: $(head -n 1 "$work/describe.txt")"
ports="$(grep -E '^(audio|note)-' "$work/describe.txt")"
case "$name" in
    kivophon) want="audio-in	Input	2	main
audio-in	Sidechain	2	-
audio-out	Output	2	main
note-in	JUCE Note Input clap midi" ;;
    kivophonfx) want="audio-in	Input	2	main
audio-out	Output	2	main
note-in	JUCE Note Input clap midi" ;;
    kivohall) want="audio-in	Input	2	main
audio-out	Output	2	main" ;;
esac
[ "$ports" = "$want" ] || fail "ports: got
$ports
expected
$want"
pass ports "$(echo "$ports" | cut -f1,2 | tr '\t\n' ' ;')"

params="$(awk -F'\t' '$1 == "param" {s = ($7 ~ /stepped/) ? "stepped" : "-"; print $2 " " $3 " " s}' "$work/describe.txt")"
[ "$params" = "$expected_params" ] || fail "parameters: got
$params
expected
$expected_params"
pass parameters "$(echo "$params" | wc -l) IDs as pinned, switches stepped"

# Renders against kivo-render's (hosted directly, --raw: the same frames), byte for byte.
notes=()
[ "$name" = kivohall ] || notes=(--chord 48,55,60)
clap --in "$work/v.wav" --out "$work/clap.wav" "${notes[@]}" > /dev/null || fail "render failed"
kivo --in "$work/v.wav" --out "$work/kivo.wav" "${notes[@]}"
same "$work/clap.wav" "$work/kivo.wav" "voice${notes[*]:+ with a chord}"
pass render "voice${notes[*]:+ with a chord} identical to kivo-render, peak $(peak "$work/clap.wav") dBFS"

if [ "$name" = kivophon ]; then
    # The main input is always on under CLAP; a voice there vocodes like one on the side chain.
    clap --in "$work/v.wav" --voice-port 0 --out "$work/main.wav" "${notes[@]}" > /dev/null || fail "render failed"
    same "$work/main.wav" "$work/clap.wav" "voice on the main input"
    pass main-input "a voice on the main input renders as on the side chain"
fi

if [ "$name" = kivohall ]; then
    clap --in "$work/silence.wav" --out "$work/s.wav" > /dev/null || fail "render failed"
    p="$(peak "$work/s.wav")"
    # Below the validator's signal-path limit (-60 dBFS): the chain's own floor is about -77 dBFS.
    less "$p" -60 || fail "silence in, $p dBFS out"
    pass silence "silent input: $p dBFS"
else
    clap --in "$work/silence.wav" --out "$work/s1.wav" "${notes[@]}" > /dev/null || fail "render failed"
    clap --in "$work/v.wav" --out "$work/s2.wav" > /dev/null || fail "render failed"
    p1="$(peak "$work/s1.wav")" p2="$(peak "$work/s2.wav")"
    # Silent as the validator's signal-path check has it (below -60 dBFS), with room to spare.
    less "$p1" -80 || fail "notes without a voice: $p1 dBFS"
    less "$p2" -80 || fail "a voice without notes: $p2 dBFS"
    pass silence "notes only: $p1 dBFS, voice only: $p2 dBFS"

    # A note-off (and a choke) with key, channel, port and note ID open ends every held note: the
    # same as the chord's own note-offs at that time.
    clap --in "$work/v.wav" --out "$work/ended.wav" "${notes[@]}" --chord-end 1.0 > /dev/null || fail "render failed"
    cmp -s "$work/ended.wav" "$work/clap.wav" && fail "ending the chord at 1 s changed nothing"
    for end in notes-off choke; do
        clap --in "$work/v.wav" --out "$work/end.wav" "${notes[@]}" "--$end" 1.0 > /dev/null || fail "render failed"
        same "$work/end.wav" "$work/ended.wav" "--$end 1.0 against the chord's note-offs at 1 s"
        pass "wildcard-$end" "open $end at 1 s as the chord's own note-offs: from 1.5 s $(peak "$work/end.wav" 1.5) dBFS, held $(peak "$work/clap.wav" 1.5) dBFS"
    done
fi

# Automation: a value event from the host mid-render, as kivo-render applies the same change.
case "$name" in
    kivohall) id=108124 value=0 assignment=mix=0 ;;         # Mix to 0 (CLAP range 0..1)
    *) id=554360568 value=1 assignment=carrier=1 ;;         # Carrier to Super Saw (stepped 0..2)
esac
clap --in "$work/v.wav" --out "$work/auto.wav" "${notes[@]}" --param-change 1.5 "$id=$value" > /dev/null || fail "render failed"
kivo --in "$work/v.wav" --out "$work/kivo-auto.wav" "${notes[@]}" --param-change 1.5 "$assignment"
same "$work/auto.wav" "$work/kivo-auto.wav" "automation"
cmp -s "$work/auto.wav" "$work/clap.wav" && fail "the automation changed nothing"
pass automation "$assignment at 1.5 s identical to kivo-render"

if [ "$name" = kivohall ]; then
    # The host's tempo reaches the synced echo.
    for bpm in 90 150; do
        clap --in "$work/v.wav" --out "$work/t$bpm.wav" --bpm $bpm > /dev/null || fail "render failed"
        kivo --in "$work/v.wav" --out "$work/k$bpm.wav" --bpm $bpm
        same "$work/t$bpm.wav" "$work/k$bpm.wav" "tempo $bpm"
    done
    cmp -s "$work/t90.wav" "$work/t150.wav" && fail "the tempo does not reach the echo"
    pass tempo "90 and 150 BPM from the transport identical to kivo-render's, and different"
fi

# Every preset: its state (as the plug-in saves it) loaded and saved back byte for byte.
count=0
while IFS= read -r preset; do
    "$render" "$name" --preset "$preset" --save-state "$work/a.state"
    clap --state "$work/a.state" --save-state "$work/b.state" || fail "preset '$preset': state refused"
    same "$work/a.state" "$work/b.state" "preset '$preset' saved back"
    if [ $count -eq 0 ]; then
        clap --state "$work/a.state" --in "$work/v.wav" --out "$work/p.wav" "${notes[@]}" > /dev/null || fail "render failed"
        kivo --preset "$preset" --in "$work/v.wav" --out "$work/kp.wav" "${notes[@]}"
        same "$work/p.wav" "$work/kp.wav" "preset '$preset' rendered"
    fi
    count=$((count + 1))
done < <("$render" "$name" --list-presets | sed -E 's/ {2,}.*$//')
[ $count -gt 0 ] || fail "no presets listed"
pass presets "$count states loaded and saved back unchanged, the first rendered as kivo-render renders it"

# Preset discovery, in a private home whose user preset folder holds a user preset (a library file
# under a name of its own) and a damaged file. The factory presets must be kivo-render's, in its
# order, each with its name's slug as load key, the plug-in's ID and the maker as creator.
product="$(basename "$library")"
home="$work/home"
user="$home/.vst3/presets/Halvane/$product"
mkdir -p "$user"
"$render" "$name" --list-presets | sed -E 's/ {2,}.*$//' > "$work/names.txt"
# The user preset is the first sound with a library file (Kivohall's four built-ins have none); the
# factory preset loaded below is the first other sound.
first="" second=""
while IFS= read -r preset; do
    if [ -z "$first" ] && [ -f "$library/$preset.vstpreset" ]; then first="$preset"; fi
done < "$work/names.txt"
[ -n "$first" ] || fail "no library files in $library (build the kivo-presets target)"
second="$(grep -vxF "$first" "$work/names.txt" | head -n 1)"
cp "$library/$first.vstpreset" "$user/My Sound.vstpreset"
printf 'not a preset' > "$user/Damaged.vstpreset"
at_home() { HOME="$home" "$host" "$module" "$@"; }
at_home --presets > "$work/index.txt" || fail "--presets failed"
slug() { tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9]+/-/g; s/^-+//; s/-+$//'; }
while IFS= read -r preset; do
    printf '%s\t%s\tclap:com.halvane.%s\tHalvane\n' "$preset" "$(printf '%s' "$preset" | slug)" "$name"
done < "$work/names.txt" > "$work/want-factory.txt"
awk -F'\t' '$1 == "preset" && $2 == "plugin" && $3 == "factory" {print $4 "\t" $5 "\t" $6 "\t" $7}' "$work/index.txt" > "$work/factory.txt"
cmp -s "$work/factory.txt" "$work/want-factory.txt" || fail "factory presets found:
$(diff "$work/want-factory.txt" "$work/factory.txt" | head -n 20)"
grep -qxF "location	file	user	$product user presets	$user" "$work/index.txt" || fail "no user preset folder $user declared"
users="$(awk -F'\t' '$1 == "preset" && $2 == "file" && $3 == "user"' "$work/index.txt")"
[ "$users" = "preset	file	user	My Sound	$user/My Sound.vstpreset	clap:com.halvane.$name	-	-" ] \
    || fail "user presets found: $users"
damaged="$(grep "^preset-error	$user/Damaged.vstpreset	" "$work/index.txt" | cut -f3)" || fail "the damaged file gave no error"
pass discovery "$(wc -l < "$work/factory.txt") factory presets as kivo-render lists them, user preset \"My Sound\", damaged file: $damaged"

# Loading: a factory preset by its key and the user preset by its path give the states kivo-render
# gives for the same sound (the user preset named after its file); an unknown key, a damaged and a
# missing file and a folder are reported to the host and change nothing.
key="$(printf '%s' "$second" | slug)"
at_home --load-preset plugin "$key" --save-state "$work/factory.state" > "$work/load.txt" || fail "loading '$key' failed"
grep -qxF "preset-loaded	1	-	$key" "$work/load.txt" || fail "loading '$key': $(cat "$work/load.txt")"
"$render" "$name" --preset "$second" --save-state "$work/kivo-factory.state"
same "$work/factory.state" "$work/kivo-factory.state" "preset '$second' loaded by its key"
at_home --load-preset file "$user/My Sound.vstpreset" --save-state "$work/user.state" > "$work/load.txt" || fail "loading the user preset failed"
"$render" "$name" --preset "$first" --save-state "$work/kivo-user.state"
xml() { tail -c +9 "$1" | tr -d '\000'; }
[ "$(xml "$work/user.state")" = "$(xml "$work/kivo-user.state" | sed "s/presetName=\"$first\"/presetName=\"My Sound\"/")" ] \
    || fail "the user preset's state differs from '$first' named \"My Sound\""
status=0
at_home --load-preset plugin "$key" --load-preset plugin no-such-preset --load-preset file "$user/Damaged.vstpreset" \
    --load-preset file "$user/Missing.vstpreset" --load-preset file "$user" --save-state "$work/after.state" > "$work/bad.txt" \
    || status=$?
[ $status -eq 3 ] || fail "failed preset loads: status $status, expected 3"
[ "$(grep -c '^preset-error	' "$work/bad.txt")" -eq 4 ] || fail "failed preset loads reported: $(cat "$work/bad.txt")"
same "$work/after.state" "$work/factory.state" "the state after failed preset loads"
pass preset-load "'$second' by key and \"My Sound\" by path as kivo-render's; $(cut -f6 "$work/bad.txt" | tail -n 4 | paste -sd ';' -)"

editor="$(clap --editor)" || fail "the editor did not open"
pass editor "$(echo "$editor" | cut -f2) embedded in an X11 window"

echo "CLAP $name: ${#passed[@]} checks passed (${passed[*]})"
