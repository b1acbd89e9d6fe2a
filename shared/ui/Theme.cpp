/*
 * Supplies the fonts, soft shadows and glowing strokes that components paint with. A shadow is
 * blurred once into an image, kept in a map under its rounded size and look, and from then on
 * copied into place. Drawing and the introspection functions use the same map, which has no lock,
 * so calls must stay on one thread. Glows are not cached: they are stroked afresh on each call.
 */
#include "Theme.h"

#include <array>
#include <map>

namespace Theme
{
juce::Font font (float height, bool bold, float kerning)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain))
        .withExtraKerningFactor (kerning);
#else
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (kerning);
#endif
}

juce::Font mono (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), "Regular", height));
#else
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", height);
#endif
}

namespace
{
using ShadowKey = std::array<int, 5>; // width, height, corner radius, blur radius, opacity x 100

// Nothing removes single entries, so each distinct size or look keeps its image for as long as the
// map lives.
std::map<ShadowKey, juce::Image>& shadowCache()
{
    // Made first so that JUCE's image leak counters are created before, and destroyed after, the cache.
    static const juce::Image countersFirst (juce::Image::ARGB, 1, 1, false);
    static std::map<ShadowKey, juce::Image> cache;
    return cache;
}

juce::Image renderShadow (int w, int h, float cornerRadius, int blurRadius, float opacity)
{
    // Leaves a margin of twice the blur radius on each side, so the blur is not cut off at the
    // image edge. A 100 x 40 shadow with blur 10 gets a 140 x 80 image with the shape at (20, 20);
    // softShadow subtracts the same 20 when placing it.
    juce::Image image (juce::Image::ARGB, w + 4 * blurRadius, h + 4 * blurRadius, true);
    juce::Graphics ig (image);
    juce::Path shape;
    shape.addRoundedRectangle ((float) (2 * blurRadius), (float) (2 * blurRadius), (float) w, (float) h, cornerRadius);
    const auto alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) alpha), blurRadius, {}).drawForPath (ig, shape);
    return image;
}
} // namespace

void softShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, int blurRadius, float offsetY,
                 float opacity)
{
    const auto w = juce::roundToInt (area.getWidth());
    const auto h = juce::roundToInt (area.getHeight());
    if (w < 1 || h < 1)
        return;

    // Position and offsetY are left out, so a shadow that merely moves reuses its image. An
    // opacity of 0.5 is stored as 50, the form the introspection functions expect.
    const ShadowKey key { w, h, (int) cornerRadius, blurRadius, (int) (opacity * 100.0f) };
    auto& cache = shadowCache();
    auto found = cache.find (key);
    if (found == cache.end())
        found = cache.emplace (key, renderShadow (w, h, cornerRadius, blurRadius, opacity)).first;

    // Images are drawn with the context's current opacity, and the shadow's own is already in its
    // pixels; an opacity left over from earlier drawing would fade it twice.
    g.setOpacity (1.0f);
    g.drawImageAt (found->second,
                   juce::roundToInt (area.getX()) - 2 * blurRadius,
                   juce::roundToInt (area.getY() + offsetY) - 2 * blurRadius);
}

void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness, float intensity)
{
    // A path holding just start points or closed sub-paths has no line or curve to stroke and is
    // skipped.
    bool hasSegments = false;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo
            || it.elementType == juce::Path::Iterator::cubicTo)
        {
            hasSegments = true;
            break;
        }

    if (! hasSegments || g.isClipEmpty())
        return;

    const auto a = (float) colour.getAlpha();
    const auto halo = [&] (float share) {
        // For an opaque colour at intensity 1, a share of 0.07 gives alpha 18. At intensity 5 a
        // share of 0.24 gives 306, held at 255; without the limit the 8-bit cast would wrap it to
        // 50.
        return colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (share * intensity * a)));
    };

    struct Pass
    {
        juce::Colour colour;
        float width;
    };
    // Painted in this order so the full-strength line ends on top. Intensity changes the three
    // halos but not that last line.
    const Pass passes[] = { { halo (0.07f), 3.4f * thickness },
                            { halo (0.13f), 2.3f * thickness },
                            { halo (0.24f), 1.5f * thickness },
                            { colour, thickness } };

    for (const auto& pass : passes)
    {
        g.setColour (pass.colour);
        g.strokePath (path, juce::PathStrokeType (pass.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

std::size_t shadowCacheSize()
{
    return shadowCache().size();
}

bool shadowCacheContains (int width, int height, int cornerRadius, int blurRadius, int opacityPercent)
{
    return shadowCache().count ({ width, height, cornerRadius, blurRadius, opacityPercent }) != 0;
}

// A lookup that never renders: a missing key gives a null image.
juce::Image cachedShadow (int width, int height, int cornerRadius, int blurRadius, int opacityPercent)
{
    const auto found = shadowCache().find ({ width, height, cornerRadius, blurRadius, opacityPercent });
    return found == shadowCache().end() ? juce::Image() : found->second;
}
} // namespace Theme
