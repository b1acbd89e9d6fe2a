/*
 * Sets parameters from a preset's id and value pairs, and turns a preset's name into a lower-case
 * slug.
 */
#include "FactoryPreset.h"

namespace kivo
{
void applyValues (juce::AudioProcessorValueTreeState& tree, const std::vector<std::pair<juce::String, float>>& values)
{
    for (const auto& [id, value] : values)
        if (auto* param = tree.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset)
{
    applyValues (tree, preset.values);
}

juce::String presetSlug (const juce::String& name)
{
    juce::String slug;
    bool gap = false;
    for (auto c : name.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            // A gap becomes a dash only once another letter or digit follows, so runs collapse and
            // none leads or trails: " Bass -- 2!" gives "bass-2".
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
