#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

// WAV files built byte by byte, damaged ones included, for the audio readers' tests and the fuzz
// targets' seeds.
namespace kivo::test
{
using Bytes = std::vector<juce::uint8>;

inline void put32 (Bytes& b, juce::uint32 v) { for (int i = 0; i < 4; ++i) b.push_back ((juce::uint8) (v >> (8 * i))); }
inline void put16 (Bytes& b, juce::uint16 v) { b.push_back ((juce::uint8) v); b.push_back ((juce::uint8) (v >> 8)); }
inline void putId (Bytes& b, const char* id) { b.insert (b.end(), id, id + 4); }

// A canonical PCM WAV: RIFF header, a format chunk, then either a data chunk whose size field
// says `claimedDataBytes` followed by `payload`, or (claimedDataBytes < 0) a junk chunk and no data.
inline Bytes wav (int channels, juce::uint32 rate, juce::int64 claimedDataBytes, const Bytes& payload, int bits = 16)
{
    Bytes b;
    putId (b, "RIFF");
    put32 (b, 0); // patched below
    putId (b, "WAVE");
    putId (b, "fmt ");
    put32 (b, 16);
    put16 (b, 1);
    put16 (b, (juce::uint16) channels);
    put32 (b, rate);
    put32 (b, rate * (juce::uint32) (channels * bits / 8));
    put16 (b, (juce::uint16) (channels * bits / 8));
    put16 (b, (juce::uint16) bits);
    putId (b, claimedDataBytes < 0 ? "junk" : "data");
    put32 (b, claimedDataBytes < 0 ? (juce::uint32) payload.size() : (juce::uint32) claimedDataBytes);
    b.insert (b.end(), payload.begin(), payload.end());
    const auto riff = (juce::uint32) (b.size() - 8);
    std::memcpy (b.data() + 4, &riff, 4); // little-endian host
    return b;
}

// 16-bit samples rising by 7 a frame.
inline Bytes ramp16 (int frames)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
        put16 (b, (juce::uint16) (i * 7));
    return b;
}
} // namespace kivo::test
