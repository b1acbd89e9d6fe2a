#include "MidiInput.h"

#include <cmath>
#include <limits>

namespace kivo::render
{
juce::MidiBuffer readMidiFile (juce::InputStream& stream, double sampleRate, const juce::String& displayName)
{
    juce::MidiFile file;
    if (! file.readFrom (stream))
        throw RenderError ("cannot read MIDI file " + displayName + ": not a standard MIDI file, or damaged");

    file.convertTimestampTicksToSeconds();
    juce::MidiBuffer events;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            if (holder->message.isMetaEvent())
                continue;
            // A damaged time division or tempo gives times that are not finite or far beyond any input.
            const auto position = holder->message.getTimeStamp() * sampleRate;
            if (position >= 0.0 && position < (double) std::numeric_limits<int>::max())
                events.addEvent (holder->message, juce::roundToInt (position));
        }
    }
    return events;
}
} // namespace kivo::render
