#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

// Draws `image` stretched into `area`, resampled once per target pixel size and placed on a
// physical pixel so that lettering in logos and titles stays sharp at any display scale.
// `origin` is the drawing component's position in its parent (or 0, 0). Leaves the context's
// opacity at `opacity` and its resampling quality at high.
void drawSmoothImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, float opacity,
                      juce::Point<float> origin);

namespace SmoothImage
{
// Exact area-averaging shrink to width x height (each no larger than the source's).
juce::Image shrink (const juce::Image& source, int width, int height);

// Introspection of the resampling cache, for tests and diagnostics.
std::size_t cacheSize();
void clearCache();
// Number of resampled images made since the process started.
int resampleCount();
bool cacheContains (const juce::Image& source, int width, int height);
} // namespace SmoothImage
