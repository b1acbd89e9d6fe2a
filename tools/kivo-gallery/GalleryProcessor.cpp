/*
 * Defines the parameters behind the gallery's controls, with ranges and value texts chosen per
 * kind, and hands the finished layout to the ParameterHost base.
 */
#include "GalleryProcessor.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto dB = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float v, int) { return juce::String (v, 1) + " dB"; });
    const auto percent = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float v, int) { return juce::String (juce::roundToInt (v)) + " %"; });
    // 440 reads "440 Hz" and 2400 reads "2.40 kHz".
    const auto hz = juce::AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float v, int) { return v >= 1000.0f ? juce::String (v / 1000.0f, 2) + " kHz" : juce::String (juce::roundToInt (v)) + " Hz"; });

    // Each ID doubles as the parameter's name, and the gallery refers to parameters by these
    // strings.
    for (auto id : { "gain", "gainZero", "trim" })
        layout.add (std::make_unique<Float> (juce::ParameterID (id, 1), id, juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f, dB));
    for (auto id : { "drive", "mix", "low", "width", "time" })
        layout.add (std::make_unique<Float> (juce::ParameterID (id, 1), id, juce::NormalisableRange<float> (0.0f, 100.0f), 50.0f, percent));
    // The step of 0 makes the range continuous, and the skew of 0.3 gives low frequencies more
    // travel: halfway is 20 + 19980 * 0.5^(1 / 0.3), about 2002 Hz.
    layout.add (std::make_unique<Float> (juce::ParameterID ("freq", 1), "freq",
                                         juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f, hz));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID ("bands", 1), "bands", 4, 32, 16));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID ("voices", 1), "voices", 1, 8, 8));
    return layout;
}
} // namespace

GalleryProcessor::GalleryProcessor() : ParameterHost ("GALLERY", makeLayout())
{
}
