#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace kivo
{
// Turns a block's CLAP note events into the MIDI the vocoders play, merged in time order with the
// MIDI the host sent as such. A note end may name its key, channel and note ID or leave any of them
// open (-1): it then ends every held note that matches, which needs the notes held so far, so they
// are followed here. A choke ends notes the same way (the carrier's release is short). Nothing here
// allocates once prepared.
class ClapNoteEvents
{
public:
    static constexpr int maxQueued = 1024; // events of one block; the rest of a flood is dropped

    ClapNoteEvents();

    // Called on the audio thread while the host's events are read, before the block is processed.
    void noteOn (int time, int port, int channel, int key, int noteId, double velocity) noexcept;
    void noteEnd (int time, int port, int channel, int key, int noteId) noexcept;

    // Merges the queued events into midi (ordered by time, clamped into the block) and empties the
    // queue.
    void apply (juce::MidiBuffer& midi, int numSamples) noexcept;

    bool isHeld (int channel, int key) const noexcept { return noteIds[index (channel, key)] != notHeld; }

private:
    struct Event
    {
        int time, channel, key, noteId;
        float velocity; // 0 for a note end
        bool end;
    };

    static constexpr int32_t notHeld = INT32_MIN;
    static constexpr int anyNoteId = -2; // a held note that came as MIDI, or without an ID

    static int index (int channel, int key) noexcept { return channel * 128 + key; }
    void track (const juce::uint8* data, int numBytes) noexcept;
    void add (const Event&, juce::MidiBuffer& out) noexcept;

    std::array<Event, maxQueued> queue {};
    int queued = 0;
    std::array<int32_t, 16 * 128> noteIds; // per channel and key: the held note's ID, or notHeld
    juce::MidiBuffer merged;
};
} // namespace kivo
