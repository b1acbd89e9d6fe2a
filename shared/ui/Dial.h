#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A rotary knob bound to one parameter, its caption above and its value below.
class Dial : public juce::Component
{
public:
    enum class Look
    {
        large = 0,
        compact = 1
    };

    Dial (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& label,
          juce::Colour accent, bool bipolar, Look look);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }

private:
    juce::Slider slider;
    juce::String label;
    Look look;

public:
    // Draw the value line under the knob; clear it before the first paint to drop it.
    bool showValue = true;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};

namespace KnobSetup
{
// Rotary style, 270 degree sweep with the gap at the bottom, no text box, accent colour, bound to the
// parameter. A bipolar knob also marks where the value 0 lies in its (possibly skewed) range.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    attach (juce::Slider&, juce::AudioProcessorValueTreeState&, const char* paramID, juce::Colour accent, int dragPixels, bool bipolar);
} // namespace KnobSetup
