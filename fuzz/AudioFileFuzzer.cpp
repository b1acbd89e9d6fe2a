// kivo-render's audio-file entry (WAV, AIFF or FLAC, recognised by content), given damaged and
// made-up files. A refusal (RenderError) is a fine answer. A file it opens must be mono or stereo at
// a sample rate in kivo-render's range, and must yield exactly the frames it reports and no more than
// its bytes can hold: one byte a frame for PCM, and for FLAC (also behind an ID3v2 tag) 65536 frames
// per 12 bytes, the smallest frame (a constant block, as silence is packed) that format has.
#include "FuzzCheck.h"
#include "InputAudio.h"

#include <cstring>

namespace
{
// A FLAC stream may sit behind an ID3v2 tag (a 10-byte header, a syncsafe size, an optional 10-byte
// footer); only the bytes after the tag carry frames.
size_t id3TagLength (const uint8_t* data, size_t size)
{
    if (size < 10 || std::memcmp (data, "ID3", 3) != 0 || ((data[6] | data[7] | data[8] | data[9]) & 0x80) != 0)
        return 0;
    const size_t body = (size_t) data[6] << 21 | (size_t) data[7] << 14 | (size_t) data[8] << 7 | data[9];
    return 10 + body + ((data[5] & 0x10) != 0 ? 10 : 0);
}

juce::int64 mostFramesIn (const uint8_t* data, size_t size)
{
    for (const auto start : { id3TagLength (data, size), size_t { 0 } })
        if (start + 4 <= size && std::memcmp (data + start, "fLaC", 4) == 0)
            return ((juce::int64) (size - start) / 12 + 1) * 65536;
    return (juce::int64) size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace kivo::render;
    const auto bound = mostFramesIn (data, size);
    try
    {
        InputAudio input (std::make_unique<juce::MemoryInputStream> (data, size, false), "input.wav",
                          [] (const juce::String&) {});
        const auto channels = input.getNumChannels();
        const auto rate = input.getSampleRate();
        const auto length = input.getLengthInFrames();
        KIVO_FUZZ_CHECK (channels == 1 || channels == 2, "%d channels", channels);
        KIVO_FUZZ_CHECK (rate >= minSampleRate && rate <= maxSampleRate, "sample rate %g", rate);
        KIVO_FUZZ_CHECK (length > 0 && length <= bound, "%lld frames from %zu bytes", (long long) length, size);

        constexpr int blockFrames = 4096;
        juce::AudioBuffer<float> block (channels, blockFrames);
        juce::int64 total = 0;
        for (;;)
        {
            const int read = input.readNext (block, blockFrames);
            KIVO_FUZZ_CHECK (read >= 0 && read <= blockFrames, "read %d of %d frames", read, blockFrames);
            if (read == 0)
                break;
            total += read;
            KIVO_FUZZ_CHECK (total <= length, "read %lld frames of the %lld reported", (long long) total,
                             (long long) length);
        }
        KIVO_FUZZ_CHECK (total == length, "read %lld frames of the %lld reported", (long long) total, (long long) length);
    }
    catch (const RenderError&)
    {
    }
    return 0;
}
