#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace kivo
{
// One sound of a plug-in's preset library: the name and line a host's preset browser shows, and the
// value of every parameter it sets, each in the parameter's own units (choice index, 0 or 1 for a
// switch, semitones, decibels, ...).
struct FactoryPreset
{
    juce::String name;
    juce::String description;
    std::vector<std::pair<juce::String, float>> values;
};

// Sets each value as one change the host is told of; an id the tree does not have is skipped.
void applyValues (juce::AudioProcessorValueTreeState& tree, const std::vector<std::pair<juce::String, float>>& values);
void applyFactoryPreset (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset);

// The stable file and URI form of a preset name: "Talking Bass" -> "talking-bass".
juce::String presetSlug (const juce::String& name);
} // namespace kivo
