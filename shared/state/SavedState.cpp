#include "SavedState.h"

#include <cmath>

namespace kivo
{
std::optional<juce::ValueTree> readSavedState (const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& tree)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return std::nullopt;

    juce::ValueTree restored (tree.state.getType());
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    for (auto child : restored)
    {
        if (! child.hasProperty ("value") || std::isfinite ((double) child.getProperty ("value")))
            continue;
        if (auto* current = tree.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", current->load(), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }
    return restored;
}

void storeExactDefaults (juce::AudioProcessorValueTreeState& tree)
{
    // The tree takes the first notification from a parameter as it is, rounding aside; the value
    // it reads back is the parameter's own, snapped.
    for (auto* param : tree.processor.getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());

    // The saved form was already written from the unsnapped values, and JUCE 8 would not rewrite
    // it for a change within rounding.
    for (auto child : tree.state)
        if (auto* value = tree.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", value->load(), nullptr);
}
} // namespace kivo
