#pragma once

#include "RenderError.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kivo::render
{
// The sample rates kivo-render accepts, for a file's rate and for --rate: the range the plug-ins are
// built and tested for. Outside it the engines' filters and delay lines are meaningless or huge.
inline constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;

// An audio file opened for streaming (WAV, AIFF or FLAC, recognised by content). Throws RenderError
// (one clear line) for anything it refuses: unreadable or damaged, not mono/stereo, a sample rate out
// of range, no audio data. A length the file claims beyond the bytes it holds is clamped to what is
// there, with a warning through `warning`.
class InputAudio
{
public:
    InputAudio (std::unique_ptr<juce::InputStream> stream, const juce::String& displayName, const MessageSink& warning);
    ~InputAudio();

    int getNumChannels() const { return numChannels; }
    double getSampleRate() const { return sampleRate; }
    juce::int64 getLengthInFrames() const { return length; } // the frames really present

    // Reads up to numFrames further frames into channels 0.. of dest (sized by the caller, at least
    // numFrames long); returns how many were read, 0 at the end. Throws RenderError if the data is damaged.
    int readNext (juce::AudioBuffer<float>& dest, int numFrames);

private:
    class WatchedStream;

    juce::int64 framesPresentInPcm (WatchedStream&) const;

    juce::String name;
    std::unique_ptr<juce::AudioFormatReader> reader;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0, position = 0;
};
} // namespace kivo::render
