#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The vocoder's twelve parameters, their tables and text formats.
namespace Params
{
extern const juce::StringArray carrierNames; // "Saw", "Super Saw", "Square"
extern const juce::StringArray bandChoices;  // "4" .. "32"
inline constexpr std::array<int, 6> bandCounts { 4, 8, 12, 16, 20, 32 };

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// value × 100 rounded half to even, then "%": 0.6 -> "60%".
juce::String percentText (float value);
// Typed text of a percent parameter, read as the percentage shown: "25%", "25 %" and "25" are 0.25.
float percentValue (const juce::String& text);
// "+3.5 st", "-12.0 dB"; anything closer to zero than 0.05 is "0.0 <unit>".
juce::String signedText (float value, const juce::String& unit);

// Reading the raw values the way the signal path does.
int choiceIndex (float raw, int maxIndex) noexcept;
int bandCountFor (float rawBandsIndex) noexcept;
inline bool isOn (float raw) noexcept { return raw > 0.5f; }
} // namespace Params
