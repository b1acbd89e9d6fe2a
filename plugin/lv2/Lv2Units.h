#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace kivo::lv2
{
// The LV2 unit (a units: name such as "units:db") of the values a parameter stores, read from its
// value text, so that the unit hosts are told can never differ from the one the plug-in shows. Empty
// when the text shows no unit LV2 knows, or shows the stored value scaled (a percentage of a 0..1
// value: LV2 hosts would show the stored 0.6 with the unit's symbol after it). Choices and switches
// have none: their scale points name every value.
std::string unitOf (const juce::RangedAudioParameter&);

// "<parameter ID> <unit>" for every parameter of the processor that has a unit, one a line: the list
// the LV2 metadata fix-up (FixLv2Metadata.cpp) adds to the bundle's description.
std::string unitList (juce::AudioProcessor&);
} // namespace kivo::lv2
