#pragma once

#include "ParameterSlider.h"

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

    ParameterSlider& getSlider() noexcept { return slider; }

private:
    ParameterSlider slider;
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
// A value typed into the knob is entered over valueArea (in the knob owner's coordinates).
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    attach (ParameterSlider&, juce::AudioProcessorValueTreeState&, const char* paramID, juce::Colour accent, int dragPixels, bool bipolar);

// The focus ring of a knob or bar owner: around the whole control, while its slider shows focus.
void paintFocus (juce::Component& owner, ParameterSlider&, juce::Graphics&);
// The focus ring of a knob with a caption above: a circle round the knob, kept above textTop (the top
// of a value line drawn under the knob; unset: the owner's bottom).
void paintKnobFocus (juce::Component& owner, ParameterSlider&, juce::Graphics&, float textTop = -1.0f);
} // namespace KnobSetup
