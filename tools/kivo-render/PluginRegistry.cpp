#include "PluginRegistry.h"

#include "chain/KivohallProcessor.h"
#include "vocoder/FactoryPresets.h"
#include "vocoder/KivophonProcessor.h"
#include "shared/state/SavedState.h"

namespace kivo::render
{
namespace
{
// Each preset is loaded as the editor's preset browser loads it, which also names the sound.
template <typename Processor>
std::function<void (juce::AudioProcessor&)> loadFactory (int index)
{
    // Does nothing when handed a processor of another type, because the cast then gives null.
    return [index] (juce::AudioProcessor& processor)
    {
        if (auto* typed = dynamic_cast<Processor*> (&processor))
            typed->presets.loadFactory (index);
    };
}

// `firstIndex`: the place of the library's first sound in the processor's factory table.
template <typename Processor>
std::vector<PresetEntry> libraryEntries (const std::vector<FactoryPreset>& library, int firstIndex = 0)
{
    std::vector<PresetEntry> entries;
    // Each entry keeps a pointer into `library`, so that vector must outlive the entries and stay
    // unchanged.
    for (const auto& preset : library)
        entries.push_back ({ preset.name, preset.description, loadFactory<Processor> (firstIndex++), &preset });
    return entries;
}

std::vector<PresetEntry> chainPresets()
{
    // The editor's built-ins first, applied as its selector applies them, then the library.
    std::vector<PresetEntry> entries;
    const auto& builtIns = kivohall::presets();
    // Names and descriptions are paired by index, so the two lists must have the same order and
    // length.
    for (size_t i = 0; i < builtIns.size(); ++i)
        entries.push_back ({ builtIns[i].name, kivohall::presetDescriptions()[i], loadFactory<KivohallProcessor> ((int) i), nullptr });
    // The library's indices go on where the built-ins stop: after 5 built-ins, its first sound has
    // index 5.
    for (auto& entry : libraryEntries<KivohallProcessor> (kivohall::factoryPresets(), (int) builtIns.size()))
        entries.push_back (std::move (entry));
    return entries;
}
} // namespace

const PresetEntry* PluginEntry::findPreset (const juce::String& presetName) const
{
    // Case and surrounding spaces in the requested name are ignored, and the first match wins.
    for (const auto& preset : presets)
        if (presetName.trim().equalsIgnoreCase (preset.name))
            return &preset;
    return nullptr;
}

juce::StringArray PluginEntry::presetNames() const
{
    juce::StringArray names;
    for (const auto& preset : presets)
        names.add (preset.name);
    return names;
}

const std::vector<PluginEntry>& plugins()
{
    static const std::vector<PluginEntry> entries {
        { "kivophon", [] { return std::make_unique<KivophonProcessor> (kivophonIdentity); }, 1,
          libraryEntries<KivophonProcessor> (Params::factoryPresets()) },
        { "kivophonfx", [] { return std::make_unique<KivophonProcessor> (kivophonFXIdentity); }, 0,
          libraryEntries<KivophonProcessor> (Params::factoryPresets()) },
        { "kivohall", [] { return std::make_unique<KivohallProcessor>(); }, 0, chainPresets() },
    };
    return entries;
}

const PluginEntry* findPlugin (const juce::String& name)
{
    // Only the requested name is put in lower case, so a table name with a capital would not be
    // found.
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

bool stateIsUsable (juce::AudioProcessor& processor, const juce::MemoryBlock& state)
{
    // A state whose values are not all numbers is damaged too, although a plug-in would keep its own
    // value for such a parameter and load the rest.
    const auto reads = [&state] (const juce::AudioProcessorValueTreeState& tree)
    {
        bool everyValueUsable = false;
        return readSavedState (state.getData(), (int) state.getSize(), tree, &everyValueUsable).has_value() && everyValueUsable;
    };
    if (auto* vocoder = dynamic_cast<KivophonProcessor*> (&processor))
        return reads (vocoder->apvts);
    if (auto* chain = dynamic_cast<KivohallProcessor*> (&processor))
        return reads (chain->apvts);
    return false;
}
} // namespace kivo::render
