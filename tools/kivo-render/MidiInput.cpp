#include "MidiInput.h"

#include <algorithm>
#include <cmath>

namespace kivo::render
{
namespace
{
// Finds what the framework's reader passes over in silence: a time division of 0 ticks, a tempo of
// 0 µs per quarter note (either makes every time infinite or zero), and data bytes before any status
// byte in a track (the reader stops the track there, leaving its notes held). Returns the fault, or
// nothing.
juce::String timingFault (const juce::uint8* d, size_t size)
{
    if (size < 14 || std::memcmp (d, "MThd", 4) != 0)
        return {}; // the reader refuses it
    const auto be32 = [d] (size_t at) { return (size_t) d[at] << 24 | (size_t) d[at + 1] << 16 | (size_t) d[at + 2] << 8 | d[at + 3]; };
    if ((d[12] & 0x80) != 0 ? d[13] == 0 : (d[12] == 0 && d[13] == 0))
        return "a time division of 0 ticks";

    size_t pos = 8 + be32 (4);
    for (int track = 1; pos + 8 <= size && pos >= 8; ++track)
    {
        const auto body = pos + 8, length = be32 (pos + 4);
        const auto end = std::min (size, body + length);
        const bool isTrack = std::memcmp (d + pos, "MTrk", 4) == 0;
        pos = body + length;
        if (! isTrack)
            continue;

        // A variable-length number of at most four bytes; false past the end.
        const auto number = [d, end] (size_t& p, size_t& value)
        {
            value = 0;
            for (int i = 0; i < 4 && p < end; ++i)
            {
                value = (value << 7) | (d[p] & 0x7f);
                if ((d[p++] & 0x80) == 0)
                    return true;
            }
            return false;
        };

        juce::uint8 running = 0;
        for (size_t p = body; p < end;)
        {
            size_t value = 0;
            if (! number (p, value) || p >= end)
                break;
            const auto status = d[p];
            if (status < 0x80)
            {
                if (running == 0)
                    return "data bytes with no status byte in track " + juce::String (track);
                p += (running & 0xe0) == 0xc0 ? 1 : 2;
            }
            else if (status == 0xff)
            {
                if (p + 2 > end)
                    break;
                const auto type = d[p + 1];
                p += 2;
                if (! number (p, value))
                    break;
                if (type == 0x51 && value >= 3 && p + 3 <= end && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0)
                    return "a tempo of 0 microseconds per quarter note in track " + juce::String (track);
                p += value;
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                ++p;
                if (! number (p, value))
                    break;
                p += value;
            }
            else
            {
                running = status < 0xf0 ? status : running;
                p += (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (status);
            }
        }
    }
    return {};
}
} // namespace

MidiEvents readMidiFile (juce::InputStream& stream, double sampleRate, const juce::String& displayName)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    const auto refuse = [&] (const juce::String& why) { return RenderError ("cannot read MIDI file " + displayName + ": " + why); };
    if (const auto fault = timingFault (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize()); fault.isNotEmpty())
        throw refuse ("damaged timing (" + fault + ")");

    juce::MidiFile file;
    juce::MemoryInputStream source (bytes, false);
    if (! file.readFrom (source))
        throw refuse ("not a standard MIDI file, or damaged");

    file.convertTimestampTicksToSeconds();
    MidiEvents events;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            if (holder->message.isMetaEvent())
                continue;
            // Beyond 2^53 frames (thousands of years at any rate) positions are no longer exact.
            const auto position = holder->message.getTimeStamp() * sampleRate;
            if (position >= 0.0 && position < 9.0e15)
                events.push_back ({ std::llround (position), holder->message });
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });
    return events;
}
} // namespace kivo::render
