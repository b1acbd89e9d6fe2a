#include "PluginRegistry.h"

#include "chain/KivohallProcessor.h"
#include "vocoder/KivophonProcessor.h"

namespace kivo::render
{
const std::vector<PluginEntry>& plugins()
{
    static const std::vector<PluginEntry> entries {
        { "kivophon", [] { return std::make_unique<KivophonProcessor> (kivophonIdentity); }, 1, {}, {} },
        { "kivophonfx", [] { return std::make_unique<KivophonProcessor> (kivophonFXIdentity); }, 0, {}, {} },
        { "kivohall", [] { return std::make_unique<KivohallProcessor>(); }, 0,
          [] (juce::AudioProcessor& processor, const juce::String& name)
          {
              auto* chain = dynamic_cast<KivohallProcessor*> (&processor);
              if (chain == nullptr)
                  return false;
              const auto& list = kivohall::presets();
              for (size_t i = 0; i < list.size(); ++i)
                  if (name.trim().equalsIgnoreCase (list[i].name))
                  {
                      chain->applyPreset ((int) i); // as the editor's selector does
                      return true;
                  }
              return false;
          },
          []
          {
              juce::StringArray names;
              for (const auto& preset : kivohall::presets())
                  names.add (preset.name);
              return names;
          } },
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
