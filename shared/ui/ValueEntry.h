#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The box a value is typed into, laid over a control. Return applies the text, Escape leaves it
// unapplied; both hand keyboard focus back to the control. Clicking elsewhere applies it.
class ValueEntry : public juce::TextEditor
{
public:
    ValueEntry();

    // Shows the box as a child of host over area, holding text (all selected), with keyboard focus.
    void open (juce::Component& host, juce::Rectangle<int> area, const juce::String& text,
               std::function<void (const juce::String&)> apply, juce::Component* returnFocusTo);
    // Hides the box; with apply, hands its text to the apply function first.
    void close (bool apply);

    bool isOpen() const noexcept { return opened; }

private:
    std::function<void (const juce::String&)> applyText;
    juce::Component::SafePointer<juce::Component> focusAfter;
    bool opened = false;
};
