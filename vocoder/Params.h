#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The vocoder's parameters, their tables and text formats: the twelve of the carrier, bank and output,
// then the five of the voice-following mode.
namespace Params
{
extern const juce::StringArray carrierNames; // "Saw", "Super Saw", "Square"
extern const juce::StringArray bandChoices;  // "4" .. "32"
inline constexpr std::array<int, 6> bandCounts { 4, 8, 12, 16, 20, 32 };
extern const juce::StringArray keyNames;     // "C" .. "B"
extern const juce::StringArray scaleNames;   // "Off", "Chromatic", "Major", "Minor"
extern const juce::StringArray harmonyNames; // "Off", "Octave Up" .. "Triad in Key"
// The following mode's parameters, which states saved before it existed do not hold.
inline constexpr std::array<const char*, 5> followIds { "follow", "glide", "key", "scale", "harmony" };

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// value × 100 rounded half to even, then "%": 0.6 -> "60%".
juce::String percentText (float value);
// Typed text of a percent parameter, read as the percentage shown: "25%", "25 %" and "25" are 0.25.
float percentValue (const juce::String& text);
// "+3.5 st", "-12.0 dB"; anything closer to zero than 0.05 is "0.0 <unit>".
juce::String signedText (float value, const juce::String& unit);
// Whole milliseconds: 30 -> "30 ms".
juce::String millisecondsText (float value);
// Typed text of a time in milliseconds: the leading number ("45", "45 ms").
float millisecondsValue (const juce::String& text);

// Reading the raw values the way the signal path does.
int choiceIndex (float raw, int maxIndex) noexcept;
int bandCountFor (float rawBandsIndex) noexcept;
inline bool isOn (float raw) noexcept { return raw > 0.5f; }
} // namespace Params
