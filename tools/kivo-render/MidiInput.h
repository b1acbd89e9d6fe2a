#pragma once

#include "RenderError.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kivo::render
{
// A MIDI event at a sample position counted from the start of the input (64 bits: a render can be
// longer than 2^31 frames).
struct TimedMidi
{
    juce::int64 position = 0;
    juce::MidiMessage message;
};
using MidiEvents = std::vector<TimedMidi>;

// Reads a standard MIDI file and converts it, tempo map included, to sample positions at sampleRate,
// in order. Throws RenderError for a file that is not a standard MIDI file, is damaged, or whose
// timing is (a time division or tempo of 0, data bytes before any status byte).
MidiEvents readMidiFile (juce::InputStream& stream, double sampleRate, const juce::String& displayName);
} // namespace kivo::render
