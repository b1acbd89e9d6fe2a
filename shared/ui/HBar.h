#pragma once

#include "ParameterSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A horizontal bar bound to one parameter. Regular: caption (or title image) and value above a
// track with a thumb. Compact: a filled bar with the value written inside. A click without a drag
// leaves the value alone: a drag moves it from where it was, the bar's width for the full range.
class HBar : public juce::Component
{
public:
    HBar (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& label, bool compact);

    // A valid image replaces the caption text.
    void setTitleImage (juce::Image image);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    ParameterSlider& getSlider() noexcept { return slider; }

private:
    ParameterSlider slider;
    juce::String label;
    juce::Image titleImage;
    bool compact;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HBar)
};
