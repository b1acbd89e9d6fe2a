/*
 * Draws images resampled to the exact number of physical pixels they cover, and caches each result
 * by source pixels and target size. drawSmoothImage() works out the size, looks it up, and on a
 * miss shrinks by area averaging or enlarges with JUCE's own scaler. The cache and the resample
 * counter are shared by all callers without a lock, so calls must stay on one thread.
 */
#include "SmoothImage.h"

#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// Keyed by the source's pixel data; the entry holds the source too, so the address stays valid.
using ImageKey = std::tuple<const void*, int, int>;
// Checked before an insertion, so the cache can reach 201 entries; the next draw then empties it
// whole.
constexpr std::size_t maxCachedImages = 200;

std::map<ImageKey, std::pair<juce::Image, juce::Image>>& imageCache()
{
    // Made first so that JUCE's image leak counters are created before, and destroyed after, the cache.
    static const juce::Image countersFirst (juce::Image::ARGB, 1, 1, false);
    // Each pair holds the source, then its resampled copy. A source edited in place keeps its key,
    // so the old copy would still be drawn.
    static std::map<ImageKey, std::pair<juce::Image, juce::Image>> cache;
    return cache;
}

int& resamples()
{
    static int count = 0;
    return count;
}

ImageKey keyFor (const juce::Image& image, int w, int h)
{
    // getPixelData() is a raw pointer in JUCE 7 and a counted pointer in JUCE 8.
    const auto* pixels = image.isValid() ? &*image.getPixelData() : nullptr;
    return { static_cast<const void*> (pixels), w, h };
}

// 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}
} // namespace

namespace SmoothImage
{
// Averages by covered area in two passes, columns then rows. ARGB gives four premultiplied
// channels, so transparent pixels don't tint their neighbours. Empty sources return a clear image.
juce::Image shrink (const juce::Image& sourceImage, int tw, int th)
{
    const auto source = sourceImage.convertedToFormat (juce::Image::ARGB);
    const int sw = source.getWidth(), sh = source.getHeight();
    juce::Image result (juce::Image::ARGB, tw, th, true);
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return result;

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);

    // Horizontal pass: every source row averaged down to tw columns.
    std::vector<float> rows ((size_t) sh * (size_t) tw * 4, 0.0f);
    const double rx = (double) sw / (double) tw;
    for (int y = 0; y < sh; ++y)
    {
        const auto* line = src.getLinePointer (y);
        for (int x = 0; x < tw; ++x)
        {
            // Shrinking 5 pixels to 2 makes rx 2.5: column 0 weighs pixels 0, 1 and 2 by 0.4, 0.4
            // and 0.2, which sum to 1. The i < sw test guards against end rounding past the row.
            const double start = x * rx, end = start + rx;
            auto* acc = &rows[((size_t) y * (size_t) tw + (size_t) x) * 4];
            for (int i = (int) start; i < sw && i < end; ++i)
            {
                const auto weight = (float) ((std::min ((double) (i + 1), end) - std::max ((double) i, start)) / rx);
                const auto* px = line + (size_t) i * (size_t) src.pixelStride;
                for (int c = 0; c < 4; ++c)
                    acc[c] += (float) px[c] * weight;
            }
        }
    }

    // Vertical pass over the rows of the buffer.
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    const double ry = (double) sh / (double) th;
    for (int y = 0; y < th; ++y)
    {
        const double start = y * ry, end = start + ry;
        auto* out = dst.getLinePointer (y);
        for (int x = 0; x < tw; ++x)
        {
            float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (int i = (int) start; i < sh && i < end; ++i)
            {
                const auto weight = (float) ((std::min ((double) (i + 1), end) - std::max ((double) i, start)) / ry);
                const auto* in = &rows[((size_t) i * (size_t) tw + (size_t) x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += in[c] * weight;
            }
            auto* px = out + (size_t) x * (size_t) dst.pixelStride;
            for (int c = 0; c < 4; ++c)
                px[c] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (acc[c]));
        }
    }
    return result;
}

std::size_t cacheSize()
{
    return imageCache().size();
}

void clearCache()
{
    imageCache().clear();
}

int resampleCount()
{
    return resamples();
}

// The size is in physical pixels: an area 100 wide at scale 2 is stored as 200.
bool cacheContains (const juce::Image& source, int width, int height)
{
    return imageCache().count (keyFor (source, width, height)) != 0;
}
} // namespace SmoothImage

void drawSmoothImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, float opacity,
                      juce::Point<float> origin)
{
    if (! image.isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto scale = juce::jmax (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto tw = juce::jmax (1, juce::roundToInt (area.getWidth() * scale));
    const auto th = juce::jmax (1, juce::roundToInt (area.getHeight() * scale));

    auto& cache = imageCache();
    // Must come before the lookup, since clearing later would leave the reference to the resampled
    // image dangling.
    if (cache.size() > maxCachedImages)
        cache.clear();

    const auto key = keyFor (image, tw, th);
    auto found = cache.find (key);
    if (found == cache.end())
    {
        const auto resampled = (tw <= image.getWidth() && th <= image.getHeight())
                                   ? SmoothImage::shrink (image, tw, th)
                                   : image.rescaled (tw, th, juce::Graphics::highResamplingQuality);
        ++resamples();
        found = cache.emplace (key, std::make_pair (image, resampled)).first;
    }
    const auto& resampled = found->second.second;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (opacity);

    // Snaps the corner to a physical pixel, counting origin in and then out again: x = 10.3 at
    // scale 2 with no origin gives 20.6, then 21, then 10.5.
    const auto px = (float) (roundHalfAway ((double) ((area.getX() + origin.x) * scale)) / scale) - origin.x;
    const auto py = (float) (roundHalfAway ((double) ((area.getY() + origin.y) * scale)) / scale) - origin.y;
    // Undoes the display scale, so one resampled pixel lands on one physical pixel: 200 pixels at
    // scale 2 are drawn at 0.5.
    const auto transform = juce::AffineTransform::scale (((float) tw / scale) / (float) resampled.getWidth(),
                                                         ((float) th / scale) / (float) resampled.getHeight())
                               .translated (px, py);
    if (! g.isClipEmpty())
        g.drawImageTransformed (resampled, transform);
}
