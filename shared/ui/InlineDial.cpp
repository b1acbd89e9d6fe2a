/*
 * Places a 52 px knob at the left and paints a caption and a value line beside it. The knob is set
 * up and bound through KnobSetup, and each value change repaints the component, since the value
 * text is not part of the slider.
 */
#include "InlineDial.h"

#include "Dial.h"
#include "Theme.h"

InlineDial::InlineDial (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& labelText,
                        juce::Colour accent, bool bipolar)
    : label (labelText)
{
    attachment = KnobSetup::attach (slider, state, paramID, accent, 160, bipolar);
    slider.onValueChange = [this] { repaint(); };
    // Covers the value line: height 52 puts the field at y 28, with the text at 30.5. It stays at
    // least 64 px wide on a narrow dial.
    slider.getControl().entryArea = [this] { return juce::Rectangle<int> (60, getHeight() / 2 + 2, juce::jmax (64, getWidth() - 62), 22); };
    addAndMakeVisible (slider);
}

void InlineDial::resized()
{
    slider.setBounds (0, (getHeight() - 52) / 2, 52, 52);
}

void InlineDial::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::muted);
    g.setFont (Theme::font (10.0f, true, 0.2f));
    g.drawText (label, juce::Rectangle<float> (62.0f, h / 2.0f - 22.5f, w - 62.0f, 18.0f), juce::Justification::bottomLeft, true);

    g.setColour (Theme::value);
    g.setFont (Theme::mono (12.0f));
    g.drawText (slider.getTextFromValue (slider.getValue()), juce::Rectangle<float> (62.0f, h / 2.0f + 4.5f, w - 62.0f, 18.0f),
                juce::Justification::topLeft, true);
    KnobSetup::paintFocus (*this, slider, g);
}
