#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What a person types and steps through on any parameter-bound control: reading typed text, the
// tooltip text, and the step of the arrow keys, the Page keys and the mouse wheel.
namespace ParameterValues
{
// The value (in the parameter's own units) a typed text stands for, or nothing when it names no
// value: a choice by its name in any case, a switch as on/off/yes/no/true/false/1/0, a number through
// the parameter's own text-to-value, and a word only when the parameter shows that very word at the
// value it gives (the "Off" of a cut filter).
std::optional<float> parse (const juce::RangedAudioParameter&, const juce::String& text);

// "Name: value text", as the tooltips show it.
juce::String describe (const juce::RangedAudioParameter&);

// True for choices, integers, switches and numbers with an interval: the wheel moves them one
// step per notch.
bool isStepped (const juce::RangedAudioParameter&);

// The value count steps away from value, limited to the range and snapped to it. A step is one
// choice, one integer, or one unit of the number the value text shows (1 BPM, 1 st, 1 dB, 1 %),
// made a tenth or ten times as large when the range holds fewer than 10 or more than 500 of them;
// a skewed range steps by 1 % of its travel. A coarse step is ten steps (a fifth of a choice list).
float stepFrom (const juce::RangedAudioParameter&, float value, int count, bool coarse);

// The parameter's current value in its own units.
float currentValue (const juce::RangedAudioParameter&);
} // namespace ParameterValues
