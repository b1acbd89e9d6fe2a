#pragma once

#include "PluginRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

namespace kivo::presets
{
struct LibraryError : std::runtime_error
{
    explicit LibraryError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

// One library preset with the plug-in's own state for it, taken from the processor itself.
struct PresetState
{
    const render::PresetEntry* preset;
    juce::MemoryBlock state;
};

// Applies each library preset of the plug-in to a fresh processor and takes its state.
std::vector<PresetState> takeStates (const render::PluginEntry& plugin);

// The LV2 names of a plug-in's library, kept stable: hosts store the preset URIs in sessions.
juce::String lv2PresetUri (const juce::String& pluginUri, const juce::String& presetName);
juce::String lv2StateProperty (const juce::String& pluginUri);

// Writes the presets bundle (manifest.ttl, one TTL per preset) into `bundle`, replacing it whole.
// Each preset holds the state as the plug-in's LV2 wrapper stores it. `pluginName` is the name the
// plug-in's own description gives it.
void writeLv2Bundle (const std::vector<PresetState>& states, const juce::String& pluginUri, const juce::String& pluginName,
                     const juce::File& bundle);

// Loads the built VST3 bundle through JUCE's VST3 host, gives it each state as a host restores a
// session, and writes the host's .vstpreset of it into root/<vendor>/<plug-in name>/, a folder
// replaced whole. Returns that folder.
juce::File writeVst3Presets (const std::vector<PresetState>& states, const juce::File& vst3Bundle, const juce::File& root);
} // namespace kivo::presets
