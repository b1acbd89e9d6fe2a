#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace kivo::render
{
// One processor the renderer can host directly.
struct PluginEntry
{
    juce::String name; // as typed on the command line, e.g. "kivophon"
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
    int fileInputBus = 0; // the input bus that receives the input file
    // Applies a built-in preset by name; returns false for an unknown name. Empty: no presets.
    std::function<bool (juce::AudioProcessor&, const juce::String&)> applyPreset;
    std::function<juce::StringArray()> presetNames;
};

const std::vector<PluginEntry>& plugins();
const PluginEntry* findPlugin (const juce::String& name);
juce::StringArray pluginNames();
} // namespace kivo::render
