/*
 * Draws a switch as a round light with a caption to its right, and works out the width that needs.
 * Measuring and painting both start the caption 18 px from the left, use captionFont for text and
 * scale an image to 11 px high, so a change to one of these belongs in both. The on state comes
 * from the base button, and the colours of light and caption follow it and the hover flag.
 */
#include "DotToggle.h"

#include "SmoothImage.h"
#include "Theme.h"

namespace
{
juce::Font captionFont()
{
    return Theme::font (10.0f, true, 0.12f);
}
} // namespace

DotToggle::DotToggle (const juce::String& caption, juce::Image image)
    : KitToggle (caption), titleImage (std::move (image))
{
}

int DotToggle::getBestWidth() const
{
    // An image of 220 x 44 px scales to 55 px wide; with 18 for the light and 4 spare the result
    // is 77.
    if (titleImage.isValid())
        return juce::roundToInt ((float) titleImage.getWidth() * 11.0f / (float) titleImage.getHeight() + 18.0f) + 4;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (captionFont(), getButtonText(), 0.0f, 0.0f);
    return juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getWidth() + 18.0f) + 6;
}

void DotToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto on = getToggleState();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cy = h / 2.0f;

    if (on)
    {
        // The halo fades to full transparency exactly at its rim, so no edge shows round the
        // light.
        const auto halo = 8.64f;
        const auto core = Theme::cyan.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (Theme::cyan.getAlpha() * 0.3f)));
        g.setGradientFill (juce::ColourGradient (core, 6.0f, cy, Theme::cyan.withAlpha ((juce::uint8) 0), 6.0f + halo, cy, true));
        g.fillEllipse (6.0f - halo, cy - halo, 2.0f * halo, 2.0f * halo);
        g.setColour (Theme::cyan);
    }
    else
    {
        g.setColour (highlighted ? juce::Colour (0xff3a4a6c) : juce::Colour (0xff26324b));
    }
    g.fillEllipse (2.4f, cy - 3.6f, 7.2f, 7.2f);

    if (titleImage.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto width = (float) titleImage.getWidth() * 11.0f / (float) titleImage.getHeight();
        drawSmoothImage (g, titleImage, { 18.0f, cy - 5.5f, width, 11.0f }, on ? 1.0f : highlighted ? 0.7f : 0.5f,
                         getPosition().toFloat());
    }
    else
    {
        g.setColour (on ? juce::Colours::white : highlighted ? Theme::text : Theme::muted);
        g.setFont (captionFont());
        g.drawText (getButtonText(), juce::Rectangle<float> (18.0f, 0.0f, juce::jmax (0.0f, w - 18.0f), h),
                    juce::Justification::centredLeft, true);
    }
    // Drawn last, so the ring lies over the light and caption.
    drawFocusRing (g, getLocalBounds().toFloat().reduced (1.0f), 6.0f);
}
