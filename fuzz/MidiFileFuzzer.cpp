// kivo-render's MIDI-file reader with its tempo map, given damaged and made-up files, at the lowest
// and highest sample rate kivo-render takes. A refusal (RenderError) is a fine answer. A file it reads
// gives events at sample positions from 0 on, in order, and no more events than its bytes can hold
// (every event takes at least one byte of the file, and a note held at the end adds its note-off).
#include "FuzzCheck.h"
#include "InputAudio.h"
#include "MidiInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace kivo::render;
    for (const double sampleRate : { minSampleRate, maxSampleRate })
    {
        try
        {
            juce::MemoryInputStream stream (data, size, false);
            const auto events = readMidiFile (stream, sampleRate, "input.mid");
            int count = 0;
            juce::int64 previous = 0;
            for (const auto& event : events)
            {
                KIVO_FUZZ_CHECK (event.position >= previous, "event at sample %lld after one at %lld",
                                 (long long) event.position, (long long) previous);
                previous = event.position;
                ++count;
            }
            KIVO_FUZZ_CHECK ((size_t) count <= 2 * size, "%d events from %zu bytes", count, size);
        }
        catch (const RenderError&)
        {
        }
    }
    return 0;
}
