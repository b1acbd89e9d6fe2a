/*
 * Sets up a rotary slider bound to a parameter and surrounds it with a painted label and value
 * line. KnobSetup works on a slider and its owner alone, so other components can use it too. In
 * Dial, resized, paint and the typing area each work out the same strips from strip and showValue;
 * a change to one has to be made in all three.
 */
#include "Dial.h"

#include "Theme.h"

namespace KnobSetup
{
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    attach (ParameterSlider& slider, juce::AudioProcessorValueTreeState& state, const char* paramID, juce::Colour accent, int dragPixels, bool bipolar)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Angles run clockwise from the top: 225 to 495 degrees, a 270 degree sweep with the gap at
    // the bottom.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setMouseDragSensitivity (dragPixels);
    slider.getProperties().set ("accent", accent.toString());

    // The attachment gives the slider the parameter's range, which the zero mark is placed in.
    auto attachment = slider.attach (state, paramID);
    // The mark is a proportion of the travel: a linear range of -12 to 12 gives 0.5, and -60 to 12
    // gives about 0.83.
    if (bipolar)
        slider.getProperties().set ("zero", juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (0.0)));
    // The caller has to keep the attachment, since destroying it cuts the slider off from the
    // parameter.
    return attachment;
}

void paintFocus (juce::Component& owner, ParameterSlider& slider, juce::Graphics& g)
{
    if (slider.getControl().ring.isShown())
        FocusRing::draw (g, owner.getLocalBounds().toFloat().reduced (1.5f), 10.0f);
}

void paintKnobFocus (juce::Component& owner, ParameterSlider& slider, juce::Graphics& g, float textTop)
{
    if (! slider.getControl().ring.isShown() || slider.getWidth() <= 0)
        return;
    // Just outside the knob's end marks, as far as the control leaves room: a value line right under
    // the knob keeps the ring on the knob's edge, clear of the digits.
    const auto knob = slider.getBounds().toFloat();
    // A negative textTop means there is no value line, so the room reaches down to the owner's
    // edge.
    const auto bottom = textTop >= 0.0f ? textTop - 2.0f : (float) owner.getHeight();
    const auto room = juce::jmin (knob.getX(), (float) owner.getWidth() - knob.getRight(), knob.getY(),
                                  bottom - knob.getBottom());
    // The tightest side decides: 6 pixels of room put the ring 3 out, 2 put it 1 out, and less
    // than 1 leaves it on the edge.
    FocusRing::drawCircle (g, knob.getCentre(), knob.getWidth() / 2.0f + juce::jlimit (0.0f, 3.0f, room - 1.0f));
}
} // namespace KnobSetup

namespace
{
int strip (Dial::Look look)
{
    return look == Dial::Look::compact ? 14 : 18;
}
} // namespace

Dial::Dial (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& labelText,
            juce::Colour accent, bool bipolar, Look lookToUse)
    : label (labelText), look (lookToUse)
{
    slider.setScrollWheelEnabled (true);
    attachment = KnobSetup::attach (slider, state, paramID, accent, 190, bipolar);
    // The value text is painted by the dial and not by the slider, so the dial has to repaint as
    // well.
    slider.onValueChange = [this] { repaint(); };
    // Typed over the value line, or over the knob's middle when the line is off.
    slider.getControl().entryArea = [this]
    {
        const auto vH = juce::jmin (getHeight() - juce::jmin (getHeight(), strip (look)), strip (look));
        return showValue ? juce::Rectangle<int> (0, getHeight() - vH, getWidth(), vH)
                         : slider.getBounds().withSizeKeepingCentre (getWidth(), 20);
    };
    addAndMakeVisible (slider);
}

void Dial::resized()
{
    const auto w = getWidth(), h = getHeight(), L = strip (look);
    const auto top = juce::jmin (h, L);
    // The label takes its strip first and the value line what remains. A compact dial of 70 x 80
    // with a value leaves 80 - 14 - 14 = 52, so the knob is 52 wide at (9, 14). With no height
    // left the size is 0, which paintKnobFocus skips.
    const auto c = h - top - (showValue ? juce::jmin (h - top, L) : 0);
    const auto size = juce::jmin (c, w, look == Look::compact ? 58 : 96);
    slider.setBounds ((w - size) / 2, top + (c - size) / 2, size, size);
}

void Dial::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight(), L = strip (look);
    const auto compact = look == Look::compact;

    g.setColour (Theme::muted);
    g.setFont (Theme::font (compact ? 9.5f : 10.0f, true, 0.2f));
    const auto labelH = juce::jmin (h, L);
    g.drawText (label, 0, 0, w, labelH, compact ? juce::Justification::centred : juce::Justification::topLeft, true);

    auto textTop = -1.0f;
    if (showValue)
    {
        g.setColour (Theme::value);
        const auto font = Theme::mono (compact ? 11.0f : 12.0f);
        g.setFont (font);
        const auto vH = juce::jmin (h - labelH, L);
        g.drawText (slider.getTextFromValue (slider.getValue()), 0, h - vH, w, vH, juce::Justification::centred, true);
        // This is the top of the digits, not of their strip: a font 12 high in a strip of 18
        // starts 3 pixels lower, which leaves the ring more room.
        textTop = (float) (h - vH) + ((float) vH - font.getHeight()) / 2.0f;
    }
    KnobSetup::paintKnobFocus (*this, slider, g, textTop);
}
