#!/usr/bin/env bash
# Regenerates every generated part of the user guide in docs/: the tables (from the processors, by
# kivo-docs), the editor pictures (kivo-render --snapshot), the spectrograms of the demo voice
# before and after the plug-ins (sox) and the signal-flow diagrams (Graphviz). The tables are
# checked by the test suite (docs_tables); the pictures are only made here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIVO_BUILD_DIR:-$root/build}"
docs="$root/docs"
images="$docs/images"

# The editors need an X display to draw on; a machine without one gets a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${KIVO_DOCS_XVFB:-}" ]; then
    "$root/scripts/setup.sh" docs
    exec env KIVO_DOCS_XVFB=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
"$root/scripts/setup.sh" docs

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
CCACHE_BASEDIR="$root" cmake --build "$build" --target kivo-render kivo-docs
render="$build/tools/kivo-render/kivo-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$images"

echo "tables"
"$build/tools/kivo-docs/kivo-docs" --write "$docs" "$root/README.md"

# The demo voice at a studio rate; a cut of it that ends on a loud syllable just after the third
# chord starts, so that the editors' meters and the MIDI light are lit when they are drawn; and
# three seconds of words, longer than the vocoder editor waits before it says that no notes arrive.
"$root/scripts/demo-material.sh" "$work"
# (-D: no dither, so that the same code draws the same spectrograms.)
sox -D "$work/voice.wav" -r 48000 "$work/voice48.wav"
sox -D "$work/voice48.wav" "$work/loud.wav" trim 0 4.08
sox -D "$work/voice48.wav" "$work/words.wav" trim 2.1 3

# A saved KIVOPHON state whose editor opens with the keyboard row shown.
"$render" kivophon --save-state "$work/plain.state"
python3 - "$work/plain.state" "$work/keys.state" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
length = struct.unpack("<i", data[4:8])[0]
xml = data[8:8 + length].decode().replace("<PARAMETERS ", '<PARAMETERS uiKeys="1" ', 1)
body = xml.encode()
open(sys.argv[2], "wb").write(data[:4] + struct.pack("<i", len(body)) + body + b"\0")
PY

echo "editor pictures"
snapshot() { # NAME PLUGIN [kivo-render options...]
    local name="$1"
    shift
    "$render" "$@" --snapshot "$images/$name.png" --ui-scale 2 --quiet
}
snapshot kivophon kivophon --in "$work/loud.wav" --midi "$work/chords.mid"
snapshot kivophon-keyboard kivophon --state "$work/keys.state" --in "$work/loud.wav" --midi "$work/chords.mid" \
    --set carrier="Super Saw"
snapshot kivophonfx-follow kivophonfx --in "$work/loud.wav" --set follow=on --set scale=Major \
    --set harmony="Triad in Key"
snapshot kivophon-square kivophon --in "$work/loud.wav" --midi "$work/chords.mid" \
    --set carrier=Square --set unison=on --set voices=5 --set pwm=0.3 --set bands=12
snapshot kivophon-no-midi kivophon --in "$work/words.wav" --ui-seconds 3
snapshot kivohall kivohall --in "$work/loud.wav"
snapshot kivohall-tone-off kivohall --in "$work/loud.wav" --preset Stadium --set toneOn=off
snapshot kivohall-sync-off kivohall --in "$work/loud.wav" --bpm 120 --set delaySync=off --set delayMs=240 \
    --set unison=on --set lowCut=150 --set highCut=9000

# The preset browser up close, after a control moved (the amber mark): cut from 2x pictures.
snapshot browser-kivophon kivophon --in "$work/loud.wav" --midi "$work/chords.mid" --preset "Choir Pad" \
    --set clarity=0.55
snapshot browser-kivohall kivohall --in "$work/loud.wav" --preset "Intimate Ballad" --set comp=0.7
crop() { # NAME X Y W H (design units, doubled): cuts docs/images/NAME.png out of browser-NAME.png
    python3 - "$images/browser-$1.png" "$images/preset-browser-$1.png" "$2" "$3" "$4" "$5" <<'PY'
import struct, sys, zlib
source, target = sys.argv[1], sys.argv[2]
x, y, w, h = (2 * int(v) for v in sys.argv[3:7])
data = open(source, "rb").read()
chunks, at = [], 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    chunks.append((kind, data[at + 8:at + 8 + size]))
    at += 12 + size
width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA pictures only"
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
stride, rows, previous = width * bpp, [], bytearray(width * bpp)
for r in range(y + h):  # each row's filter needs the row above it, unfiltered
    line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
    kind = raw[r * (stride + 1)]
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    previous = line
    if r >= y:
        rows.append(b"\0" + bytes(line[x * bpp:(x + w) * bpp]))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
with open(target, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
PY
    rm "$images/browser-$1.png"
}
crop kivophon 18 56 330 70
crop kivohall 480 0 480 64

echo "spectrograms"
sound() { # NAME TITLE PLUGIN [kivo-render options...]: renders the voice and draws its spectrogram
    local name="$1" title="$2"
    shift 2
    "$render" "$@" --in "$work/voice48.wav" --out "$work/$name.wav" --bits 24 --quiet
    spectrogram "$name" "$title" "$work/$name.wav"
}
spectrogram() { # NAME TITLE FILE: 0 to 8 kHz, where the voice and the chords show best; channels summed
    sox -V1 -D "$3" -n remix - rate 16k spectrogram -x 720 -y 321 -z 84 -t "$2" -c "" -o "$images/spectrum-$1.png"
}
spectrogram voice "The demo voice, dry" "$work/voice48.wav"
sound kivophon "KIVOPHON, demo chords, defaults" kivophon --midi "$work/chords.mid"
sound kivophon-8-bands "KIVOPHON, 8 bands" kivophon --midi "$work/chords.mid" --set bands=8
sound kivophon-formant "KIVOPHON, formant +6 st, clarity 100%" kivophon --midi "$work/chords.mid" \
    --set formant=6 --set clarity=1
sound kivophonfx-supersaw "KivophonFX, Super Saw, one held chord" kivophonfx --chord 48,55,60,64 \
    --set carrier="Super Saw"
sound kivophonfx-follow "KivophonFX, following the voice, no notes" kivophonfx --set follow=on
sound kivophonfx-follow-triad "KivophonFX, following, C major, Triad in Key" kivophonfx --set follow=on \
    --set scale=Major --set harmony="Triad in Key"
sound kivohall "Kivohall, Signature (defaults), 120 BPM" kivohall --bpm 120
sound kivohall-intimate "Kivohall, Intimate" kivohall --bpm 120 --preset Intimate
sound kivohall-stadium "Kivohall, Stadium" kivohall --bpm 120 --preset Stadium

echo "diagrams"
for source in "$docs"/diagrams/*.dot; do
    dot -Tsvg "$source" -o "$images/$(basename "${source%.dot}").svg"
done

# Smaller pictures: 256 colours are plenty for the flat editors and the spectrograms.
# (pngquant exits with 98 or 99 when it leaves a picture as it was, because its version would be larger.)
for picture in "$images"/*.png; do
    pngquant --force --skip-if-larger --strip --speed 1 --ext .png "$picture" || [ $? -ge 98 ]
done
total=$(cat "$images"/*.png | wc -c)
echo "pictures: $(ls "$images"/*.png | wc -l) PNG, $((total / 1024)) KiB"
if [ "$total" -gt $((5 * 1024 * 1024)) ]; then
    echo "the pictures take more than 5 MB; make them smaller" >&2
    exit 1
fi
"$build/tools/kivo-docs/kivo-docs" --check "$docs" "$root/README.md"
