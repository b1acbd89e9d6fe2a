#pragma once

#include "ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// An integer parameter shown as a number between a minus and a plus button. Each press is sent
// to the host as one complete gesture; the number follows the parameter, not the press. It also
// takes the kit's shared gestures (typed values, keys, wheel, menu, tooltip, focus ring).
class Stepper : public juce::Component, public juce::TooltipClient
{
public:
    Stepper (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& label);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    juce::String getTooltip() override { return control.tooltip(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    ParameterControl& getControl() noexcept { return control; }

    int getValue() const noexcept { return value; }
    juce::Rectangle<float> getMinusArea() const noexcept { return minusArea; }
    juce::Rectangle<float> getPlusArea() const noexcept { return plusArea; }

private:
    juce::String label;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::Rectangle<float> minusArea, plusArea;
    int value = 3;
    ParameterControl control;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stepper)
};
