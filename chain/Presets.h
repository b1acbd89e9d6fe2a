#pragma once

#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace kivohall
{
struct Preset
{
    const char* name;
    Settings settings;
};

// The four built-in presets, in the order of the editor's selector.
const std::array<Preset, 4>& presets();

// Sets the ten sound parameters of preset `index` (0 to 3; others do nothing). Delay sync and free
// time, tempo, cuts, mix, unison and the section switches keep their values.
void applyPreset (juce::AudioProcessorValueTreeState& tree, int index);

// The first preset whose ten sound parameters the tree holds (floats within 0.005), if any.
std::optional<int> matchingPreset (const juce::AudioProcessorValueTreeState& tree);
} // namespace kivohall
