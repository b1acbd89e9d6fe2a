#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <unordered_map>

namespace kivo::render
{
// A writer of `format` on `stream` (for WAV: 16 or 24-bit integer or 32-bit float samples), with the
// format's metadata values if any. Returns nullptr if the format refuses the arguments. The one place
// that knows which of JUCE's writer interfaces exists.
inline std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                                   std::unique_ptr<juce::OutputStream> stream,
                                                                   double sampleRate, int numChannels, int bitsPerSample,
                                                                   const juce::StringPairArray& metadata = {})
{
#if JUCE_MAJOR_VERSION >= 8
    std::unordered_map<juce::String, juce::String> metadataValues;
    for (int i = 0; i < metadata.size(); ++i)
        metadataValues[metadata.getAllKeys()[i]] = metadata.getAllValues()[i];
    return format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                            .withSampleRate (sampleRate)
                                            .withNumChannels (numChannels)
                                            .withBitsPerSample (bitsPerSample)
                                            .withMetadataValues (metadataValues));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, metadata, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
#endif
}
} // namespace kivo::render
