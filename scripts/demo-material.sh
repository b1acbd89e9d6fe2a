#!/usr/bin/env bash
# Writes the demo material into DIR: voice.wav, a spoken phrase synthesised by espeak-ng (so the
# demo and the guide need no recordings), and chords.mid, a slow progression for the vocoders.
set -euo pipefail
out="${1:?usage: demo-material.sh DIR}"
mkdir -p "$out"

espeak-ng -v en-us -s 135 -p 45 -w "$out/voice.wav" \
    "Every voice can sing. Listen to the words, and hear the chords move underneath them."

# One chord per two seconds, written as a standard MIDI file.
python3 - "$out/chords.mid" <<'PY'
import struct, sys
ticks = 480                       # per quarter note, 120 BPM: one bar = 2 s
chords = [(48, 55, 60, 64), (45, 52, 57, 60), (41, 48, 53, 57), (43, 50, 55, 59)] * 2
events = bytearray()
def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)
for chord in chords:
    for i, note in enumerate(chord):
        events += var(0) + bytes([0x90, note, 96])
    for i, note in enumerate(chord):
        events += var(4 * ticks if i == 0 else 0) + bytes([0x80, note, 0])
events += var(0) + b"\xFF\x2F\x00"
track = b"MTrk" + struct.pack(">I", len(events)) + events
header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks)
open(sys.argv[1], "wb").write(header + track)
PY
