#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// An integer parameter shown as a number between a minus and a plus button. Each press is sent
// to the host as one complete gesture; the number follows the parameter, not the press.
class Stepper : public juce::Component
{
public:
    Stepper (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& label);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    int getValue() const noexcept { return value; }
    juce::Rectangle<float> getMinusArea() const noexcept { return minusArea; }
    juce::Rectangle<float> getPlusArea() const noexcept { return plusArea; }

private:
    juce::String label;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::Rectangle<float> minusArea, plusArea;
    int value = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stepper)
};
