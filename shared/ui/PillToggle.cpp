/*
 * Paints a pill-shaped toggle: a gradient body with an outline, a dot at the left that glows when
 * on, and the caption beside it. The toggle state picks the colours and the compact flag picks the
 * sizes. The layers are painted back to front, so their order matters.
 */
#include "PillToggle.h"

#include "Theme.h"

PillToggle::PillToggle (const juce::String& caption, bool isCompact)
    : KitToggle (caption), compact (isCompact)
{
}

void PillToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto on = getToggleState();
    // One pixel less, with the half-pixel offset, keeps the whole outline inside the bounds: a
    // width of 60 gives a frame from 0.5 to 59.5. The minimum of 0 covers a button without a size.
    const auto w1 = (float) juce::jmax (0, getWidth() - 1), h1 = (float) juce::jmax (0, getHeight() - 1);
    const juce::Rectangle<float> frame (0.5f, 0.5f, w1, h1);
    const auto R = compact ? 8.0f : 11.0f;

    g.setGradientFill (on ? juce::ColourGradient (juce::Colour (0xff123248), 0.0f, 0.5f, juce::Colour (0xff0c2030), 0.0f, 0.5f + h1, false)
                          : juce::ColourGradient (juce::Colour (0xff121b2e), 0.0f, 0.5f, juce::Colour (0xff0c1322), 0.0f, 0.5f + h1, false));
    g.fillRoundedRectangle (frame, R);
    g.setColour (on ? Theme::cyanDeep : highlighted ? juce::Colour (0xff34425f) : Theme::line);
    g.drawRoundedRectangle (frame, R, 1.0f);

    const auto d = compact ? 3.5f : 4.0f;
    const juce::Point<float> c (compact ? 11.5f : 15.5f, h1 / 2.0f + 0.5f);
    if (on)
    {
        const auto halo = 2.4f * d;
        // Scales the theme colour's own alpha; an opaque colour gives 255 * 0.27, rounded to 69.
        const auto core = Theme::cyan.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (Theme::cyan.getAlpha() * 0.27f)));
        g.setGradientFill (juce::ColourGradient (core, c.x, c.y, Theme::cyan.withAlpha ((juce::uint8) 0), c.x + halo, c.y, true));
        g.fillEllipse (c.x - halo, c.y - halo, 2.0f * halo, 2.0f * halo);
        // Replaces the gradient fill so that the dot is painted solid over its halo.
        g.setColour (Theme::cyan);
    }
    else
    {
        g.setColour (juce::Colour (0xff26324b));
    }
    g.fillEllipse (c.x - d, c.y - d, 2.0f * d, 2.0f * d);

    const auto L = compact ? 20.5f : 26.5f;
    g.setColour (on ? juce::Colours::white : Theme::muted);
    g.setFont (Theme::font (compact ? 10.0f : 11.0f, true, 0.12f));
    // The caption ends at the frame's right edge: at a width of 60 it gets 59.5 - 26.5 = 33
    // pixels, and a narrower button never gives a negative width.
    g.drawText (getButtonText(), juce::Rectangle<float> (L, 0.5f, juce::jmax (0.0f, w1 + 0.5f - L), h1),
                juce::Justification::centredLeft, true);
    drawFocusRing (g, frame, R);
}
