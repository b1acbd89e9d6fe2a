/*
 * Paints a rounded button face and hands the icon's drawing to a callback. Toggle state and hover
 * pick the colours of face, outline and icon; on wins over hover.
 */
#include "IconToggle.h"

#include "Theme.h"

IconToggle::IconToggle (const juce::String& name, IconPainter iconToPaint)
    : KitToggle (name), icon (std::move (iconToPaint))
{
    // Checked in debug builds; paintButton tests again, so an empty callback leaves a plain frame.
    jassert (icon != nullptr);
    setTooltip (name);
}

void IconToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto on = getToggleState();
    // One pixel less plus the half-pixel offset keeps the 1 px outline sharp: width 40 spans 0.5
    // to 39.5.
    const auto w1 = (float) juce::jmax (0, getWidth() - 1), h1 = (float) juce::jmax (0, getHeight() - 1);
    const juce::Rectangle<float> frame (0.5f, 0.5f, w1, h1);

    g.setGradientFill (on ? juce::ColourGradient (juce::Colour (0xff123248), 0.0f, 0.5f, juce::Colour (0xff0c2030), 0.0f, 0.5f + h1, false)
                          : juce::ColourGradient (juce::Colour (0xff141d31), 0.0f, 0.5f, juce::Colour (0xff0d1424), 0.0f, 0.5f + h1, false));
    g.fillRoundedRectangle (frame, 11.0f);

    g.setColour (juce::Colour (0x18ffffff));
    g.drawLine (8.5f, 1.5f, w1 + 0.5f - 8.0f, 1.5f, 1.0f);

    g.setColour (on ? Theme::cyanDeep : highlighted ? juce::Colour (0xff34425f) : Theme::line);
    g.drawRoundedRectangle (frame, 11.0f, 1.0f);

    if (icon)
        icon (g, frame, on ? juce::Colours::white : highlighted ? Theme::text : Theme::muted);
    drawFocusRing (g, frame, 11.0f);
}
