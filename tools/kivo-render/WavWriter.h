#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kivo::render
{
// A WAV writer on `stream`: 16 or 24-bit integer or 32-bit float samples. Returns nullptr if the format
// refuses the arguments. The one place that knows which of JUCE's writer interfaces exists.
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                 double sampleRate, int numChannels, int bitsPerSample)
{
    juce::WavAudioFormat wav;
#if JUCE_MAJOR_VERSION >= 8
    return wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                            .withSampleRate (sampleRate)
                                            .withNumChannels (numChannels)
                                            .withBitsPerSample (bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
#endif
}
} // namespace kivo::render
