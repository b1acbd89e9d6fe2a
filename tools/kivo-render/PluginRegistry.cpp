#include "PluginRegistry.h"

#include "vocoder/KivophonProcessor.h"

namespace kivo::render
{
const std::vector<PluginEntry>& plugins()
{
    static const std::vector<PluginEntry> entries {
        { "kivophon", [] { return std::make_unique<KivophonProcessor> (kivophonIdentity); }, 1, {}, {} },
        { "kivophonfx", [] { return std::make_unique<KivophonProcessor> (kivophonFXIdentity); }, 0, {}, {} },
    };
    return entries;
}

const PluginEntry* findPlugin (const juce::String& name)
{
    for (const auto& entry : plugins())
        if (entry.name == name.toLowerCase())
            return &entry;
    return nullptr;
}

juce::StringArray pluginNames()
{
    juce::StringArray names;
    for (const auto& entry : plugins())
        names.add (entry.name);
    return names;
}
} // namespace kivo::render
