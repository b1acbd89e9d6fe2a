/*
 * Lays out one slider as either a bare bar or a bar under a header line, and paints what surrounds
 * it. The slider carries the value and its attachment to the parameter; each value change repaints
 * the whole component, because the header's value text is painted here. In compact mode paint does
 * nothing and the slider's look-and-feel writes the value.
 */
#include "HBar.h"

#include "Dial.h"
#include "SmoothImage.h"
#include "Theme.h"

HBar::HBar (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& labelText,
            bool isCompact)
    : label (labelText), compact (isCompact)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setScrollWheelEnabled (true);
    slider.setSliderSnapsToMousePosition (false);
    // KivoLookAndFeel reads this property to choose the drawing and the thumb radius.
    slider.getProperties().set ("compact", compact);
    attachment = slider.attach (state, paramID);
    slider.onValueChange = [this] { repaint(); };
    slider.getControl().entryArea = [this]
    {
        // The right part of the header, where the value stands. A width of 101 gives x 50 and
        // width 51, so no pixel is lost to rounding.
        return compact ? getLocalBounds() : juce::Rectangle<int> (getWidth() / 2, 0, getWidth() - getWidth() / 2, juce::jmin (getHeight(), 20));
    };
    addAndMakeVisible (slider);
}

void HBar::setTitleImage (juce::Image image)
{
    titleImage = std::move (image);
    repaint();
}

void HBar::resized()
{
    // The drag distance for the full range must stay above zero, even before the bar has a width.
    slider.setMouseDragSensitivity (juce::jmax (1, getWidth()));
    if (compact)
    {
        slider.setBounds (getLocalBounds());
        return;
    }
    // Centres the 24 px slider below the header: height 50 gives 18 + 4 = 22. Under 42 px the
    // offset turns negative and the slider moves up into the header.
    const auto h = getHeight(), b = juce::jmin (h, 18);
    slider.setBounds (0, b + (h - b - 24) / 2, getWidth(), 24);
}

void HBar::paintOverChildren (juce::Graphics& g)
{
    // A compact bar is all slider, so its ring goes over it; a regular bar's goes round the whole.
    if (compact && slider.getControl().ring.isShown())
        FocusRing::draw (g, getLocalBounds().toFloat().reduced (0.75f), 8.0f);
}

void HBar::paint (juce::Graphics& g)
{
    if (compact)
        return;

    const juce::Rectangle<int> header (0, 0, getWidth(), juce::jmin (getHeight(), 18));
    if (titleImage.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto iw = (float) titleImage.getWidth(), ih = (float) titleImage.getHeight();
        // Fits the image into 200 x 12 px: 400 x 20 scales by 0.5 to 200 x 10.
        const auto scale = juce::jmin (200.0f / iw, 12.0f / ih);
        drawSmoothImage (g, titleImage, { 0.0f, (12.0f - ih * scale) / 2.0f, iw * scale, ih * scale }, 1.0f,
                         getPosition().toFloat());
    }
    else
    {
        g.setColour (Theme::muted);
        g.setFont (Theme::font (10.0f, true, 0.2f));
        g.drawText (label, header, juce::Justification::topLeft, true);
    }

    g.setColour (Theme::value);
    g.setFont (Theme::mono (12.0f));
    g.drawText (slider.getTextFromValue (slider.getValue()), header, juce::Justification::topRight, true);
    KnobSetup::paintFocus (*this, slider, g);
}
