#pragma once

#include "ParameterSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A small knob bound to one parameter, with its caption and value to the right.
class InlineDial : public juce::Component
{
public:
    InlineDial (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& label,
                juce::Colour accent, bool bipolar);

    void paint (juce::Graphics&) override;
    void resized() override;

    ParameterSlider& getSlider() noexcept { return slider; }

private:
    ParameterSlider slider;
    juce::String label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineDial)
};
