#include "FactoryPreset.h"

namespace kivo
{
void applyFactoryPreset (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    for (const auto& [id, value] : preset.values)
        if (auto* param = tree.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::String presetSlug (const juce::String& name)
{
    juce::String slug;
    bool gap = false;
    for (auto c : name.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            if (gap && slug.isNotEmpty())
                slug << '-';
            slug << juce::String::charToString (c);
            gap = false;
        }
        else
        {
            gap = true;
        }
    }
    return slug;
}
} // namespace kivo
