#pragma once

#include "shared/presets/PresetManager.h"

#include <clap/clap.h>

#include <functional>
#include <string>

namespace kivo
{
// A CLAP module's preset-discovery factory, with one provider for the module's plug-in. The provider
// declares the factory table as presets inside the plug-in (each loaded by its key), the folders of
// installed preset files and the user's preset folder (.vstpreset files), and describes each preset
// as the editor's preset browser lists it. load() applies what a host picks.
class ClapPresetDiscovery
{
public:
    struct Library
    {
        juce::String clapId;                          // the plug-in's CLAP ID
        juce::String pluginName;                      // the product's name
        std::function<PresetManager::Setup()> setup;  // the processor's preset setup
        juce::String stateTag;                        // the root tag of the processor's saved state
    };

    explicit ClapPresetDiscovery (Library);

    // The factory for CLAP_PRESET_DISCOVERY_FACTORY_ID (or its draft ID); null for any other ID.
    const void* factory (const char* factoryId) const noexcept;

    // The load key of a sound of the table: its name's slug, as its LV2 preset URI has it.
    static juce::String loadKey (const juce::String& presetName) { return presetSlug (presetName); }

    // Loads a preset as the editor's browser loads it: a sound of the table by its load key
    // (CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN), or a .vstpreset file by its full path (the file is
    // checked before anything changes). A failure changes nothing and says why; osError is the
    // system's error number when a file is missing, else 0. On the message thread.
    static juce::Result load (PresetManager&, uint32_t locationKind, const char* location, const char* loadKey,
                              int32_t& osError);

private:
    // The C structure first, so that a callback finds its owner from the pointer it is given.
    struct Factory
    {
        clap_preset_discovery_factory clap;
        const ClapPresetDiscovery* owner;
    };

    Library library;
    std::string providerId, providerName, vendor;
    clap_preset_discovery_provider_descriptor descriptor {};
    Factory clapFactory {};

    static const ClapPresetDiscovery& from (const clap_preset_discovery_factory*) noexcept;
};
} // namespace kivo
