/*
 * Builds the parameter set and converts its values to and from the text shown, and from raw floats
 * to table entries. createLayout ties the two sides together: the choice parameters take their
 * entries from the name tables, and the number parameters carry the text functions through their
 * attributes. Raw choice values come back as floats, which choiceIndex turns into a bounded index
 * and bandCountFor into a number of bands. The tables are built during static initialisation, so
 * createLayout must not run from another file's static initialiser.
 */
#include "Params.h"
#include "shared/state/DecimalRange.h"

#include <cmath>
#include <cstdio>

namespace Params
{
// A choice parameter's raw value is the position in its table, so reordering entries or inserting
// one before the end changes what a saved index selects.
const juce::StringArray carrierNames { "Saw", "Super Saw", "Square" };
// Must match bandCounts in length and order: index 2 shows "12" here and yields 12 there.
const juce::StringArray bandChoices { "4", "8", "12", "16", "20", "32" };
const juce::StringArray keyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const juce::StringArray scaleNames { "Off", "Chromatic", "Major", "Minor" };
const juce::StringArray harmonyNames { "Off", "Octave Up", "Octave Down", "Fifth Up", "Fifth Down",
                                       "Major Triad", "Minor Triad", "Triad in Key" };

juce::String percentText (float value)
{
    // nearbyint in the default rounding mode sends exact halves to the even neighbour.
    return juce::String ((int) std::nearbyint (value * 100.0f)) + "%";
}

// Text without a leading number gives 0, and nothing is clamped here: "150" returns 1.5.
float percentValue (const juce::String& text)
{
    // The number is read as the percentage it shows, with or without the sign: "60" and "60%" are 0.6.
    return text.getFloatValue() / 100.0f;
}

juce::String signedText (float value, const juce::String& unit)
{
    // Without this, -0.04 would print as "-0.0" and 0.04 as "+0.0".
    if (std::abs (value) < 0.05f)
        return "0.0 " + unit;

    char number[32];
    std::snprintf (number, sizeof (number), "%.1f", (double) value);
    // The format already writes the minus, so only the plus is added: 3.5 becomes "+3.5 st".
    return (value > 0.0f ? "+" : "") + juce::String (number) + " " + unit;
}

juce::String millisecondsText (float value)
{
    // Exact halves go to the even neighbour: 30.5 shows "30 ms", 31.5 shows "32 ms".
    return juce::String ((int) std::nearbyint (value)) + " ms";
}

float millisecondsValue (const juce::String& text)
{
    return text.getFloatValue();
}

int choiceIndex (float raw, int maxIndex) noexcept
{
    // The cast drops the fraction before the clamp: with maxIndex 5, 2.9 gives 2 and 7 gives 5.
    // The raw value must be finite and fit an int.
    return juce::jlimit (0, maxIndex, (int) raw);
}

int bandCountFor (float rawBandsIndex) noexcept
{
    return bandCounts[(size_t) choiceIndex (rawBandsIndex, (int) bandCounts.size() - 1)];
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using namespace juce;
    const auto id = [] (const char* name) { return ParameterID { name, 1 }; };

    // Percent needs its own parser because the text shows 100 times the stored value.
    const auto percent = AudioParameterFloatAttributes()
                             .withStringFromValueFunction ([] (float v, int) { return percentText (v); })
                             .withValueFromStringFunction ([] (const String& text) { return percentValue (text); });
    // With no parser given, JUCE reads the leading number of typed text, which is already in the
    // parameter's unit.
    const auto semitones = AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float v, int) { return signedText (v, "st"); });
    const auto decibels = AudioParameterFloatAttributes().withStringFromValueFunction (
        [] (float v, int) { return signedText (v, "dB"); });
    const auto milliseconds = AudioParameterFloatAttributes()
                                  .withStringFromValueFunction ([] (float v, int) { return millisecondsText (v); })
                                  .withValueFromStringFunction ([] (const String& text) { return millisecondsValue (text); });

    AudioProcessorValueTreeState::ParameterLayout layout;
    // The ids are the keys of saved states, so they must stay as they are. Choice defaults are
    // indices: 5 for the bands selects "32". The defaults of mix, width and level (0 dB, a gain of
    // 1) equal the starting values of the processor's smoothers.
    layout.add (std::make_unique<AudioParameterChoice> (id ("carrier"), "Carrier", carrierNames, 0),
                std::make_unique<AudioParameterBool> (id ("unison"), "Unison", false),
                std::make_unique<AudioParameterInt> (id ("voices"), "Unison Voices", 2, 7, 3),
                std::make_unique<AudioParameterFloat> (id ("pwm"), "PWM", NormalisableRange<float> (0.05f, 0.95f, 0.0f, 1.0f), 0.5f, percent),
                std::make_unique<AudioParameterChoice> (id ("bands"), "Bands", bandChoices, 5),
                std::make_unique<AudioParameterFloat> (id ("clarity"), "Clarity", NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), 0.6f, percent),
                std::make_unique<AudioParameterFloat> (id ("formant"), "Formant", kivo::decimalRange (-12.0f, 12.0f, 0.01f, 1.0f), 0.0f, semitones),
                std::make_unique<AudioParameterFloat> (id ("mix"), "Mix", NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), 1.0f, percent),
                std::make_unique<AudioParameterFloat> (id ("width"), "Width", NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), 0.7f, percent),
                std::make_unique<AudioParameterFloat> (id ("level"), "Level", kivo::decimalRange (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f, decibels),
                std::make_unique<AudioParameterBool> (id ("sustain"), "Sustain", false),
                std::make_unique<AudioParameterBool> (id ("carrierSolo"), "Carrier Solo", false),
                std::make_unique<AudioParameterBool> (id ("follow"), "Follow Voice", false),
                std::make_unique<AudioParameterFloat> (id ("glide"), "Glide", kivo::decimalRange (0.0f, 250.0f, 1.0f, 1.0f), 30.0f, milliseconds),
                std::make_unique<AudioParameterChoice> (id ("key"), "Key", keyNames, 0),
                std::make_unique<AudioParameterChoice> (id ("scale"), "Scale", scaleNames, 0),
                std::make_unique<AudioParameterChoice> (id ("harmony"), "Harmony", harmonyNames, 0));
    return layout;
}
} // namespace Params
