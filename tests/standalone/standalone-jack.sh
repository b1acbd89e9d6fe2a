#!/usr/bin/env bash
# Starts a standalone application as a musician would in a JACK studio, and listens to it: a private
# JACK server (dummy backend, 48 kHz, 512-sample periods), the application with its settings set to
# JACK in a private home, a spoken voice played into its input ports and, for the vocoders, notes
# from jack_midiseq into its MIDI port; its output is recorded and measured with sox.
#
#   standalone-jack.sh APP PRODUCT KIND PROBE RENDER
#     APP      the standalone executable           PRODUCT  its name (KIVOPHON, KivophonFX, Kivohall)
#     KIND     vocoder or chain                     PROBE    kivo-jack-probe   RENDER  kivo-render
#
# Vocoders: the voice alone is silent (the carrier needs notes); voice and notes give a vocoded
# output as loud as kivo-render's of the same voice and chord (within 10 dB). Chain: the voice comes
# out processed, at a level near kivo-render's, and its reverb goes on after the voice has stopped.
# Every process it starts is ended by its id; the whole run is bounded in time.
set -euo pipefail
app="$1" product="$2" kind="$3" probe="$4" render="$5"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
for tool in jackd jack_wait jack_lsp jack_connect jack_midiseq sox espeak-ng; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

work="$(mktemp -d)"
pids=() # the server first, then its clients
# Ends one process by its id: asked to end, then killed after 10 s.
stop() {
    kill "$1" 2> /dev/null || return 0
    for _ in $(seq 100); do kill -0 "$1" 2> /dev/null || return 0; sleep 0.1; done
    kill -9 "$1" 2> /dev/null || true
}
# The clients end before the server, so that it has no client to wait for and leaves nothing behind.
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[$i]}"; done
    rm -rf "$work"
}
trap cleanup EXIT

# A private server and home: nothing of the machine's own JACK or settings is touched. The server's
# name is the same at every run of this test, from any build (the tests run one at a time), so that a
# server killed before it could unregister is reclaimed by the next run rather than filling the
# machine's list of at most eight servers.
export JACK_DEFAULT_SERVER="kivo-test-$product"
export JACK_NO_AUDIO_RESERVATION=1
export HOME="$work/home"
mkdir -p "$HOME/.config"

# Waits up to 20 s for a JACK port to appear.
wait_for_port() {
    for _ in $(seq 200); do
        if jack_lsp 2> /dev/null | grep -qxF "$1"; then return 0; fi
        sleep 0.1
    done
    echo "no port $1 after 20 s; the server has:"; jack_lsp 2>&1 || true
    return 1
}

# RMS level in dBFS of FILE from START for LENGTH seconds, both channels together.
rms_db() {
    local rms
    rms="$(sox "$1" -n trim "$2" "$3" remix - stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')"
    awk -v r="$rms" 'BEGIN { if (r <= 0) print -200; else printf "%.1f\n", 20 * log(r) / log(10) }'
}

fails=0
check() { # description, then an awk condition on $value
    local description="$1" value="$2" condition="$3"
    if awk -v value="$value" "BEGIN { exit !($condition) }"; then
        echo "ok:   $description ($value)"
    else
        echo "FAIL: $description ($value)"; fails=$((fails + 1))
    fi
}

espeak-ng -v en-us -s 135 -p 45 -w "$work/spoken.wav" \
    "Every voice becomes an instrument. Sing a line, and the vocoder plays it back in harmony."
sox "$work/spoken.wav" -r 48000 -b 16 "$work/voice.wav" trim 0 3 norm -3

jackd --no-realtime -d dummy -r 48000 -p 512 -C 2 -P 2 > "$work/jackd.log" 2>&1 &
pids+=($!)
timeout 20 jack_wait -w > /dev/null || { echo "the JACK server did not start"; cat "$work/jackd.log"; exit 1; }

# The settings the application reads at start: JACK with the dummy card's ports, the input not muted.
# The channels are left to the application, as on a first start: it opens the inputs it needs.
cat > "$HOME/.config/$product.settings" << SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
SETTINGS

"$app" > "$work/app.log" 2>&1 &
pids+=($!)
wait_for_port "$product:out_2"
wait_for_port "$product:in_2"
# The application opens the inputs it needs on the chosen device, as on a first start: its input
# ports are connected to the card's capture ports (an instrument whose voice input stayed off would
# open none and never hear the microphone).
sleep 0.5
connections="$(jack_lsp -c "$product:in_" | tr -d ' \n')"
check "$product: its inputs are connected to the card" "$connections" \
    "index(value, \"$product:in_1system:capture_1\") && index(value, \"$product:in_2system:capture_2\")"

record() { # FILE SECONDS
    timeout 60 "$probe" --play "$work/voice.wav" --to "$product:in_1" --to "$product:in_2" \
        --from "$product:out_1" --from "$product:out_2" --seconds "$2" --record "$1"
}

if [ "$kind" = vocoder ]; then
    wait_for_port "$product MIDI:midi_in"
    record "$work/voice-alone.wav" 2.5
    check "$product: the voice alone, without notes, is silent (dBFS)" "$(rms_db "$work/voice-alone.wav" 0.2 2.2)" "value < -60"

    # An A minor chord held for most of each second.
    jack_midiseq chord 48000 0 57 46000 0 60 46000 0 64 46000 > "$work/midiseq.log" 2>&1 &
    pids+=($!)
    wait_for_port "chord:out"
    jack_connect "chord:out" "$product MIDI:midi_in"
    record "$work/vocoded.wav" 2.5
    live="$(rms_db "$work/vocoded.wav" 0.2 2.2)"
    # On a loaded machine the new MIDI connection can take longer than the first recording to carry
    # notes: one more take before judging.
    if awk -v v="$live" 'BEGIN { exit !(v < -40) }'; then
        echo "note: no vocoded output in the first take ($live dBFS); recording again"
        sleep 1
        record "$work/vocoded.wav" 2.5
        live="$(rms_db "$work/vocoded.wav" 0.2 2.2)"
    fi
    check "$product: voice and notes give a vocoded output (dBFS)" "$live" "value > -40"

    "$render" "$(echo "$product" | tr 'A-Z' 'a-z')" --in "$work/voice.wav" --chord 57,60,64 --raw --quiet \
        --out "$work/offline.wav"
    offline="$(rms_db "$work/offline.wav" 0.2 2.2)"
    # The live chord pauses for 2000 samples each second and starts wherever the sequencer's loop is
    # when the recording starts, so it lands on the voice's syllables differently from the offline
    # chord: a few dB apart, depending on the machine's timing.
    check "$product: as loud as kivo-render's (live $live, offline dBFS)" "$offline" \
        "value - $live < 10 && $live - value < 10"
else
    record "$work/processed.wav" 4
    live="$(rms_db "$work/processed.wav" 0.2 2.7)"
    check "$product: the voice comes out processed (dBFS)" "$live" "value > -40"
    "$render" kivohall --in "$work/voice.wav" --quiet --out "$work/offline.wav"
    offline="$(rms_db "$work/offline.wav" 0.2 2.7)"
    check "$product: as loud as kivo-render's (live $live, offline dBFS)" "$offline" \
        "value - $live < 6 && $live - value < 6"
    check "$product: its reverb goes on after the voice (dBFS)" "$(rms_db "$work/processed.wav" 3.1 0.5)" "value > -75"
fi

if ! kill -0 "${pids[1]}" 2> /dev/null; then
    echo "FAIL: $product stopped during the test"; cat "$work/app.log"; fails=$((fails + 1))
fi
exit $((fails > 0))
