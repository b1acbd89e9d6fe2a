#pragma once

#include "FocusRing.h"
#include "ValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The gestures every parameter-bound control of the kit shares, held by the control: typing a value
// (right-click menu, Cmd/Ctrl-click, Return), the menu's reset to default, arrow, Page, Home and End
// keys, one step per wheel notch on stepped parameters, the tooltip text, the focus ring and the
// accessibility handler. Every change reaches the host as one complete gesture through setValue.
class ParameterControl
{
public:
    // setValue sets a value in the parameter's own units as one gesture (begin, set, end).
    ParameterControl (juce::Component& owner, std::function<void (float)> setValue);

    void setParameter (juce::RangedAudioParameter*);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // Where the typed-value box goes, in the owner's parent's coordinates; unset: over the owner.
    std::function<juce::Rectangle<int>()> entryArea;

    // Right-click opens the menu, Cmd/Ctrl-click the text entry: true when the click was taken.
    bool mouseDown (const juce::MouseEvent&);
    // Stepped parameters move one step per notch (trackpads: per notch's worth of travel).
    bool mouseWheelMove (const juce::MouseWheelDetails&);
    // Arrows one step, Page keys a coarse step, Home and End the ends, Return the text entry.
    bool keyPressed (const juce::KeyPress&);

    void openEntry();
    // Applies typed text; false (and nothing changes) when it names no value.
    bool applyText (const juce::String&);
    void step (int count, bool coarse);
    // Sets a value in the parameter's units, limited to its range and snapped to it.
    void setTo (float value);
    void resetToDefault();
    void showMenu();

    juce::String tooltip() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler();

    FocusRing ring;
    ValueEntry entry;

private:
    juce::Component& owner;
    std::function<void (float)> setValue;
    juce::RangedAudioParameter* parameter = nullptr;
    float wheelTravel = 0.0f;
};
