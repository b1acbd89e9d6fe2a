#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kivo::render
{
// A writer of `format` on `stream` (for WAV: 16 or 24-bit integer or 32-bit float samples). Returns
// nullptr if the format refuses the arguments. The one place that knows which of JUCE's writer
// interfaces exists.
inline std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                                   std::unique_ptr<juce::OutputStream> stream,
                                                                   double sampleRate, int numChannels, int bitsPerSample)
{
#if JUCE_MAJOR_VERSION >= 8
    return format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                            .withSampleRate (sampleRate)
                                            .withNumChannels (numChannels)
                                            .withBitsPerSample (bitsPerSample));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
#endif
}
} // namespace kivo::render
