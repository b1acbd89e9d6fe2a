/*
 * Draws small icons with JUCE in fixed pixel sizes, centred on or anchored to the middle of the
 * given area. Nothing scales with the area, so a smaller one is simply drawn over. The waveform
 * icons build an open path with polyline and stroke it; the sloped ones use rounded joints and
 * ends.
 */
#include "Icons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Icons
{
namespace
{
// The first point starts the sub-path and the rest extend it. The path is never closed, and an
// empty list gives an empty path.
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    auto first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    return p;
}

void strokeRounded (juce::Graphics& g, const juce::Path& p, float thickness)
{
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void keyboard (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // Top left corner of an 18 by 14 box centred in the area; all offsets below count from it.
    const auto ox = area.getX() + (area.getWidth() - 18.0f) / 2.0f;
    const auto oy = area.getY() + (area.getHeight() - 14.0f) / 2.0f;
    g.setColour (colour);
    // The inset of 0.7 is half the line thickness, so the outline's outer edge just fills the box:
    // 0.7 + 16.6 + 0.7 = 18.
    g.drawRoundedRectangle (ox + 0.7f, oy + 0.7f, 16.6f, 12.6f, 2.0f, 1.4f);
    for (auto x : { 5.5f, 10.0f, 14.5f })
        g.drawLine (ox + x, oy + 7.0f, ox + x, oy + 13.3f, 1.2f);
    // Each black key is 3 wide and sits over a dividing line: the one at 4.0 is centred on 5.5.
    for (auto x : { 4.0f, 8.5f, 13.0f })
        g.fillRect (ox + x, oy + 1.0f, 3.0f, 6.0f);
}

void saw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto cx = area.getCentreX(), cy = area.getCentreY();
    g.setColour (colour);
    strokeRounded (g,
                   polyline ({ { cx - 17.0f, cy + 7.0f },
                               { cx - 6.0f, cy - 7.0f },
                               { cx - 6.0f, cy + 7.0f },
                               { cx + 5.0f, cy - 7.0f },
                               { cx + 5.0f, cy + 7.0f },
                               { cx + 17.0f, cy - 7.0f } }),
                   1.8f);
}

void superSaw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    struct Layer
    {
        float dx, dy, alpha, thickness;
    };
    // Back to front: each layer further back is shifted up-left, fainter and thinner.
    static constexpr Layer layers[] = {
        { -9.0f, -8.1f, 0.22f, 1.2f },
        { -6.0f, -5.4f, 0.4f, 1.3f },
        { -3.0f, -2.7f, 0.62f, 1.4f },
        { 0.0f, 0.0f, 1.0f, 2.6f },
    };

    const auto cx = area.getCentreX(), cy = area.getCentreY();
    // The order matters, since the opaque, thickest layer has to be painted last to lie on top.
    for (const auto& l : layers)
    {
        // Scales the colour's own alpha, so a translucent colour stays translucent. Opaque 255 at
        // 0.22 gives 56. The limit of 255 keeps the cast to eight bits from wrapping.
        const auto alpha = std::min (255L, std::lround ((float) colour.getAlpha() * l.alpha));
        g.setColour (colour.withAlpha ((juce::uint8) alpha));
        strokeRounded (g,
                       polyline ({ { cx - 9.0f + l.dx, cy + 10.0f + l.dy },
                                   { cx - 1.0f + l.dx, cy - 4.0f + l.dy },
                                   { cx - 1.0f + l.dx, cy + 10.0f + l.dy },
                                   { cx + 7.0f + l.dx, cy - 4.0f + l.dy },
                                   { cx + 7.0f + l.dx, cy + 10.0f + l.dy } }),
                       l.thickness);
    }
}

void square (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto cx = area.getCentreX(), cy = area.getCentreY();
    g.setColour (colour);
    // Mitred joints and butt ends keep the corners sharp, unlike the rounded strokes of the saws.
    g.strokePath (polyline ({ { cx - 14.0f, cy + 6.0f },
                              { cx - 10.0f, cy + 6.0f },
                              { cx - 10.0f, cy - 6.0f },
                              { cx - 1.0f, cy - 6.0f },
                              { cx - 1.0f, cy + 6.0f },
                              { cx + 8.0f, cy + 6.0f },
                              { cx + 8.0f, cy - 6.0f },
                              { cx + 14.0f, cy - 6.0f } }),
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace Icons
