#include "ClapNoteEvents.h"

#include <algorithm>

namespace kivo
{
ClapNoteEvents::ClapNoteEvents()
{
    noteIds.fill (notHeld);
    // Room for a full queue of note-ons or for every key of every channel ending at once, beside
    // the host's own MIDI (each event takes its time, a size and three bytes).
    merged.ensureSize (64 * 1024);
}

void ClapNoteEvents::noteOn (int time, int port, int channel, int key, int noteId, double velocity) noexcept
{
    // One note port (0); notes need a real key and channel.
    if (queued == maxQueued || port > 0 || channel < 0 || channel > 15 || key < 0 || key > 127)
        return;
    queue[(size_t) queued++] = { time, channel, key, noteId < 0 ? anyNoteId : noteId, (float) velocity, false };
}

void ClapNoteEvents::noteEnd (int time, int port, int channel, int key, int noteId) noexcept
{
    if (queued == maxQueued || port > 0 || channel > 15 || key > 127)
        return;
    queue[(size_t) queued++] = { time, channel, key, noteId, 0.0f, true };
}

void ClapNoteEvents::track (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 3)
        return;
    const int status = data[0] & 0xf0, channel = data[0] & 0x0f, d1 = data[1] & 0x7f;
    if (status == 0x90 && data[2] > 0)
        noteIds[(size_t) index (channel, d1)] = anyNoteId;
    else if (status == 0x80 || status == 0x90)
        noteIds[(size_t) index (channel, d1)] = notHeld;
    else if (status == 0xb0 && (d1 == 120 || d1 == 123))
        std::fill_n (noteIds.begin() + index (channel, 0), 128, notHeld);
}

void ClapNoteEvents::add (const Event& e, juce::MidiBuffer& out) noexcept
{
    if (! e.end)
    {
        noteIds[(size_t) index (e.channel, e.key)] = e.noteId;
        out.addEvent (juce::MidiMessage::noteOn (e.channel + 1, e.key, e.velocity), e.time);
        return;
    }

    const int firstChannel = e.channel < 0 ? 0 : e.channel, lastChannel = e.channel < 0 ? 15 : e.channel;
    const int firstKey = e.key < 0 ? 0 : e.key, lastKey = e.key < 0 ? 127 : e.key;
    for (int channel = firstChannel; channel <= lastChannel; ++channel)
        for (int key = firstKey; key <= lastKey; ++key)
        {
            auto& id = noteIds[(size_t) index (channel, key)];
            // An end with an ID ends only the note that came with it.
            if (id == notHeld || (e.noteId >= 0 && id != e.noteId))
                continue;
            id = notHeld;
            out.addEvent (juce::MidiMessage::noteOff (channel + 1, key), e.time);
        }
}

void ClapNoteEvents::apply (juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (queued == 0)
    {
        for (const auto event : midi)
            track (event.data, event.numBytes);
        return;
    }

    const int last = std::max (0, numSamples - 1);
    for (int i = 0; i < queued; ++i)
        queue[(size_t) i].time = juce::jlimit (0, last, queue[(size_t) i].time);
    // Hosts send events in time order; a stable sort keeps that and mends a host that does not.
    std::stable_sort (queue.begin(), queue.begin() + queued, [] (const Event& a, const Event& b) { return a.time < b.time; });

    merged.clear();
    int next = 0;
    for (const auto event : midi)
    {
        while (next < queued && queue[(size_t) next].time < event.samplePosition)
            add (queue[(size_t) next++], merged);
        track (event.data, event.numBytes);
        merged.addEvent (event.data, event.numBytes, event.samplePosition);
    }
    while (next < queued)
        add (queue[(size_t) next++], merged);

    queued = 0;
    // Copied back rather than swapped, so that each buffer keeps the room it was given.
    midi.clear();
    for (const auto event : merged)
        midi.addEvent (event.data, event.numBytes, event.samplePosition);
}
} // namespace kivo
