#pragma once

#include "shared/presets/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace kivo::render
{
// One preset a plug-in can be rendered with: a built-in of the editor or a sound of the preset library.
struct PresetEntry
{
    juce::String name, description;
    std::function<void (juce::AudioProcessor&)> apply;
    const FactoryPreset* library = nullptr; // the library's record; null for the editor's built-ins
};

// One processor the renderer can host directly.
struct PluginEntry
{
    juce::String name; // as typed on the command line, e.g. "kivophon"
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
    int fileInputBus = 0; // the input bus that receives the input file
    std::vector<PresetEntry> presets;

    const PresetEntry* findPreset (const juce::String& presetName) const;
    juce::StringArray presetNames() const;
};

const std::vector<PluginEntry>& plugins();
const PluginEntry* findPlugin (const juce::String& name);
juce::StringArray pluginNames();

// Whether the processor would take this saved state (one of its own, not damaged): the plug-ins
// ignore any other silently, as hosts expect.
bool stateIsUsable (juce::AudioProcessor&, const juce::MemoryBlock& state);
} // namespace kivo::render
