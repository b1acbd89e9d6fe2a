#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keyboard-focus ring of a kit control. It shows while the control has keyboard focus that came
// from the keyboard (Tab, or focus handed back after typing a value); focus taken by a mouse click
// shows no ring until a key is used on the control.
class FocusRing
{
public:
    explicit FocusRing (juce::Component& owner);

    // Call from the owner's focusGained, focusLost and keyPressed.
    void gained (juce::Component::FocusChangeType);
    void lost();
    void keyUsed();

    bool isShown() const;

    // A rounded rectangle or a circle in the theme's accent with a soft glow.
    static void draw (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);
    static void drawCircle (juce::Graphics&, juce::Point<float> centre, float radius);

    // Tab order: the components in the order given (reading order), before any others.
    static void setTabOrder (std::initializer_list<juce::Component*>);

private:
    juce::Component& owner;
    bool byKeyboard = false;
};
