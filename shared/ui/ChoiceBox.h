#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box that screen readers name by its title (the parameter's name) rather than by the
// entry shown, with the entry as its value, and whose tooltip is "Title: entry".
class ChoiceBox : public juce::ComboBox
{
public:
    ChoiceBox() = default;

    juce::String getTooltip() override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
