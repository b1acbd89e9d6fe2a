#pragma once

#include "Settings.h"
#include "shared/presets/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <vector>

namespace kivohall
{
struct Preset
{
    const char* name;
    Settings settings;
};

// The four built-in presets, in the order of the editor's selector.
const std::array<Preset, 4>& presets();

// A one-line description of each built-in preset, in the same order.
const std::array<const char*, 4>& presetDescriptions();

// The chain's preset library: sounds beyond the four built-ins, for hosts' preset browsers. Each sets
// all 21 parameters, the section switches and cuts included.
const std::vector<kivo::FactoryPreset>& factoryPresets();

// Every parameter of a settings snapshot, by ID, in the parameters' own units.
std::vector<std::pair<juce::String, float>> parameterValues (const Settings& settings);

// Sets the ten sound parameters of preset `index` (0 to 3; others do nothing) and switches its four
// sections on. Delay sync and free time, tempo, cuts, mix and unison keep their values.
void applyPreset (juce::AudioProcessorValueTreeState& tree, int index);

// What applyPreset sets for preset `index`, by ID, in order; nothing for an index outside 0 to 3.
std::vector<std::pair<juce::String, float>> appliedValues (int index);

// The first preset whose ten sound parameters the tree holds (floats within 0.005), if any.
std::optional<int> matchingPreset (const juce::AudioProcessorValueTreeState& tree);
} // namespace kivohall
