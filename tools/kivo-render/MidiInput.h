#pragma once

#include "RenderError.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kivo::render
{
// Reads a standard MIDI file and converts it, tempo map included, to sample positions at sampleRate.
// Throws RenderError for a file that is not a standard MIDI file or is damaged. Events later than
// the last position a MIDI buffer can hold are left out.
juce::MidiBuffer readMidiFile (juce::InputStream& stream, double sampleRate, const juce::String& displayName);
} // namespace kivo::render
