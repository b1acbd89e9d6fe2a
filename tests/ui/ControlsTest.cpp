// Layout, parameter binding and gestures of Dial, InlineDial, Stepper and HBar.
#include "UiTestSupport.h"

#include <shared/ui/Dial.h>
#include <shared/ui/DotToggle.h>
#include <shared/ui/HBar.h>
#include <shared/ui/InlineDial.h>
#include <shared/ui/SmoothImage.h>
#include <shared/ui/Stepper.h>

#include <gtest/gtest.h>

namespace
{
// Each range serves a case below: gain is symmetric about 0, trim is skewed, freq doesn't contain
// 0, and voices starts at its maximum so that the Stepper's upper limit can be tried straight
// away.
juce::AudioProcessorValueTreeState::ParameterLayout controlLayout()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID ("gain", 1), "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
    // The last two range arguments are the interval (0 means continuous) and the skew. A value's
    // position is its linear fraction raised to the skew, so 0 dB, at 48 / 60 = 0.8 of the range,
    // sits at about 0.894.
    layout.add (std::make_unique<Float> (juce::ParameterID ("trim", 1), "Trim",
                                         juce::NormalisableRange<float> (-48.0f, 12.0f, 0.0f, 0.5f), 0.0f));
    layout.add (std::make_unique<Float> (juce::ParameterID ("freq", 1), "Freq",
                                         juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f));
    layout.add (std::make_unique<Float> (juce::ParameterID ("mix", 1), "Mix", juce::NormalisableRange<float> (0.0f, 100.0f), 50.0f));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID ("voices", 1), "Voices", 1, 8, 8));
    return layout;
}

class Controls : public ::testing::Test
{
protected:
    // Must stay above state, which refers into it: members are initialised in declaration order.
    // GoogleTest builds a new fixture for each test, so parameter changes don't carry over.
    uitest::ParameterHost host { controlLayout() };
    juce::AudioProcessorValueTreeState& state = host.state;
};
} // namespace

TEST_F (Controls, DialLayout)
{
    struct Case
    {
        Dial::Look look;
        bool showValue;
        int w, h;
        juce::Rectangle<int> knob;
    };
    const Case cases[] = {
        { Dial::Look::large, true, 116, 152, { 10, 28, 96, 96 } },
        { Dial::Look::compact, false, 88, 76, { 15, 16, 58, 58 } },
        { Dial::Look::compact, true, 88, 76, { 20, 14, 48, 48 } },
        { Dial::Look::large, true, 300, 300, { 102, 102, 96, 96 } },
    };
    for (const auto& c : cases)
    {
        Dial dial (state, "mix", "MIX", juce::Colours::red, false, c.look);
        // Set before setBounds, because the resize lays out the knob and the compact look gives it
        // 48 instead of 58 when the value is shown.
        dial.showValue = c.showValue;
        dial.setBounds (0, 0, c.w, c.h);
        // The large knob stays 96 wide even in a 300 x 300 dial, centred at (300 - 96) / 2 = 102.
        // In the compact dial showing its value, (88 - 48) / 2 = 20 and (76 - 48) / 2 = 14.
        EXPECT_EQ (dial.getSlider().getBounds(), c.knob) << c.w << "x" << c.h;
    }

    // Shorter than its caption strip: no room for the knob, and painting still works.
    Dial tiny (state, "mix", "MIX", juce::Colours::red, false, Dial::Look::large);
    tiny.setBounds (0, 0, 116, 10);
    EXPECT_LE (tiny.getSlider().getWidth(), 0);
    juce::Image image (juce::Image::ARGB, 116, 10, true);
    juce::Graphics g (image);
    // Paints straight into the image, so no window is needed.
    tiny.paintEntireComponent (g, false);
}

TEST_F (Controls, KnobSetupAndZeroMark)
{
    Dial dial (state, "gain", "GAIN", juce::Colour (0xff9a8bff), true, Dial::Look::large);
    auto& s = dial.getSlider();
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = s.getRotaryParameters();
    // JUCE measures these angles clockwise from the top. They are 1.25 and 2.75 pi, a sweep of 270
    // degrees with the gap at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.926991f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.63938f);
    EXPECT_TRUE (rotary.stopAtEnd);
    // The accent is kept as text, in the alpha-first hex form that Colour::toString gives.
    EXPECT_EQ (s.getProperties()["accent"].toString(), "ff9a8bff");
    // Zero is stored as a proportion of the travel, not as a value: (0 + 24) / 48 = 0.5.
    EXPECT_DOUBLE_EQ ((double) s.getProperties()["zero"], 0.5);
    EXPECT_EQ (s.getMinimum(), -24.0);

    // Skewed range: 0 dB sits at (48 / 60) ^ 0.5 of the travel.
    InlineDial skewed (state, "trim", "TRIM", juce::Colours::red, true);
    EXPECT_NEAR ((double) skewed.getSlider().getProperties()["zero"], 0.8944272, 1e-6);

    // A range without 0 pins the mark to its lower end; a unipolar knob sets no mark.
    Dial freq (state, "freq", "FREQ", juce::Colours::red, true, Dial::Look::compact);
    EXPECT_DOUBLE_EQ ((double) freq.getSlider().getProperties()["zero"], 0.0);
    Dial mix (state, "mix", "MIX", juce::Colours::red, false, Dial::Look::compact);
    EXPECT_FALSE (mix.getSlider().getProperties().contains ("zero"));
}

TEST_F (Controls, DialFollowsTheParameterAndSendsGestures)
{
    Dial dial (state, "mix", "MIX", juce::Colours::red, false, Dial::Look::large);
    auto* parameter = state.getParameter ("mix");
    // Takes a normalised value, so 0.25 of the 0 to 100 range is 25. No message loop runs before
    // the slider is read, so the change has to reach it within this call.
    parameter->setValueNotifyingHost (0.25f);
    EXPECT_DOUBLE_EQ (dial.getSlider().getValue(), 25.0);
    // The slider's text must match the parameter's own, so that the knob and the host show a value
    // alike.
    EXPECT_EQ (dial.getSlider().getTextFromValue (dial.getSlider().getValue()), parameter->getText (0.25f, 0));
}

TEST_F (Controls, InlineDialAndHBarLayout)
{
    InlineDial knob (state, "mix", "MIX", juce::Colours::red, false);
    knob.setBounds (0, 0, 138, 53);
    EXPECT_EQ (knob.getSlider().getBounds(), juce::Rectangle<int> (0, 0, 52, 52));

    HBar bar (state, "mix", "MIX", false);
    bar.setBounds (0, 0, 200, 50);
    // The full-width track starts 22 down, which leaves the top strip for the caption, and ends 4
    // above the bottom. The compact bar below has no such strip and its track fills all 24.
    EXPECT_EQ (bar.getSlider().getBounds(), juce::Rectangle<int> (0, 22, 200, 24));
    // A property that was never set also reads as false here.
    EXPECT_FALSE ((bool) bar.getSlider().getProperties()["compact"]);

    HBar compact (state, "mix", "", true);
    compact.setBounds (0, 0, 108, 24);
    EXPECT_EQ (compact.getSlider().getBounds(), juce::Rectangle<int> (0, 0, 108, 24));
    EXPECT_TRUE ((bool) compact.getSlider().getProperties()["compact"]);
    EXPECT_EQ (compact.getSlider().getSliderStyle(), juce::Slider::LinearHorizontal);
}

TEST_F (Controls, StepperAreasAndLimits)
{
    auto* parameter = state.getParameter ("voices");
    uitest::GestureLog log;
    // The log is a local while the parameter belongs to the fixture, so it has to be removed again
    // before the test ends or the parameter would keep a dangling pointer.
    parameter->addListener (&log);

    Stepper stepper (state, "voices", "VOICES");
    stepper.setBounds (0, 0, 110, 50);
    EXPECT_EQ (stepper.getValue(), 8);
    // The two 24-wide buttons mirror each other: 17 from the left edge, and 110 - (69 + 24) = 17
    // from the right.
    EXPECT_EQ (stepper.getMinusArea(), juce::Rectangle<float> (17.0f, 26.0f, 24.0f, 24.0f));
    EXPECT_EQ (stepper.getPlusArea(), juce::Rectangle<float> (69.0f, 26.0f, 24.0f, 24.0f));

    // At the maximum, plus sends nothing; presses beside the buttons do nothing.
    for (auto p : { juce::Point<float> (81.0f, 38.0f), juce::Point<float> (55.0f, 38.0f), juce::Point<float> (41.0f, 38.0f),
                    juce::Point<float> (20.0f, 10.0f) })
        stepper.mouseDown (uitest::mouseAt (stepper, p));
    // The other presses fall in the gap, at x = 41, the first position past minus (17 + 24), and
    // above the buttons. The counts can't cancel out, so a zero sum means that nothing was sent.
    EXPECT_EQ (log.changes + log.begins + log.ends, 0);
    EXPECT_EQ (stepper.getValue(), 8);

    // Minus (its top-left corner counts) sends 7 as one gesture and the display follows.
    stepper.mouseDown (uitest::mouseAt (stepper, { 17.0f, 26.0f }));
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (log.changes, 1);
    EXPECT_EQ (stepper.getValue(), 7);
    // The log holds the normalised value: (7 - 1) / (8 - 1), about 0.857, converts back to 7
    // voices.
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (log.last), 7.0f);

    // Automation moves the display.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (1.0f));
    EXPECT_EQ (stepper.getValue(), 1);
    // Read after the automation step, since that change reaches the log too. The press that
    // follows is on minus with the value at its minimum of 1, so the count must not move.
    const auto changesBefore = log.changes;
    stepper.mouseDown (uitest::mouseAt (stepper, { 30.0f, 40.0f }));
    EXPECT_EQ (log.changes, changesBefore);

    parameter->removeListener (&log);
}

TEST_F (Controls, TitleImagesDrawAtCaptionHeight)
{
    // The cache is shared by the whole process, so entries left by an earlier test would upset the
    // size check at the end.
    SmoothImage::clearCache();
    const juce::Image mixTitle (juce::Image::ARGB, 420, 122, true);
    const juce::Image toneTitle (juce::Image::ARGB, 420, 75, true);

    HBar bar (state, "mix", "MIX", false);
    bar.setBounds (570, 368, 176, 44);
    bar.setTitleImage (mixTitle);
    DotToggle toggle ("TONE", toneTitle);
    toggle.setBounds (42, 90, toggle.getBestWidth(), 22);

    juce::Image canvas (juce::Image::ARGB, 200, 50, true);
    juce::Graphics g (canvas);
    // Painting is what fills the cache. Each control draws from its own origin, so their positions
    // don't matter and the two may overlap on the canvas.
    bar.paintEntireComponent (g, false);
    toggle.paintEntireComponent (g, false);

    // 420 x 122 fitted into 200 x 12 is 41.3 x 12; 420 x 75 at 11 high is 61.6 x 11.
    EXPECT_TRUE (SmoothImage::cacheContains (mixTitle, 41, 12));
    // Sizes round to the nearest pixel: 420 x 11 / 75 = 61.6 is stored as 62, while 420 x 12 / 122
    // = 41.3 is stored as 41.
    EXPECT_TRUE (SmoothImage::cacheContains (toneTitle, 62, 11));
    // One entry for each title: a second one would mean that a title had also been scaled to some
    // other size.
    EXPECT_EQ (SmoothImage::cacheSize(), 2u);
    SmoothImage::clearCache();
}
