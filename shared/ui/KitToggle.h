#pragma once

#include "FocusRing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What the kit's on/off buttons share: a click toggles them, Space or Return too when they have
// keyboard focus, which shows as a ring the button draws with drawFocusRing. Without a tooltip of its
// own the tooltip is the title (the parameter's name) and the state, "Sustain: On". Screen readers
// see a toggle button named by its title (or its text) that can be pressed or toggled.
class KitToggle : public juce::Button
{
public:
    explicit KitToggle (const juce::String& name);

    // Binds the toggle to a switch parameter and takes its name as title; the owner keeps the attachment.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attach (juce::AudioProcessorValueTreeState&,
                                                                                  const char* paramID);

    juce::String getTooltip() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

private:
    FocusRing ring { *this };
};
