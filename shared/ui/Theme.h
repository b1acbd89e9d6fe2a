#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

// The kit's palette, fonts, cached soft shadows and glow strokes. Message thread only.
namespace Theme
{
inline const juce::Colour winTop    { 0xff121a2c };
inline const juce::Colour winBottom { 0xff0b111d };
inline const juce::Colour cardTop   { 0xff141d31 };
inline const juce::Colour cardBottom{ 0xff0f1726 };
inline const juce::Colour inset     { 0xff070b14 };
inline const juce::Colour line      { 0xff26314b };
inline const juce::Colour hair      { 0xff1b2540 };
inline const juce::Colour bezel     { 0xff2d3a5a };
inline const juce::Colour text      { 0xffe8eefb };
inline const juce::Colour muted     { 0xff8793ad };
inline const juce::Colour faint     { 0xff55617c };
inline const juce::Colour value     { 0xccffffff };
inline const juce::Colour cyan      { 0xff4fd8ff };
inline const juce::Colour cyanDeep  { 0xff17789a };
inline const juce::Colour amber     { 0xffff9a3c };
inline const juce::Colour violet    { 0xff9a8bff };
inline const juce::Colour go        { 0xff6bff94 };

// The platform's default sans-serif face; no typeface name is set.
juce::Font font (float height, bool bold, float kerning);
// The platform's default monospaced face, style "Regular".
juce::Font mono (float height);

// Soft black shadow of a rounded rectangle, rendered once per (size, corner, blur, opacity) key
// and blitted afterwards. Leaves the context's opacity at 1.
void softShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, int blurRadius,
                 float offsetY, float opacity);

// Strokes the path in four passes, wide and faint to narrow and full, for a soft halo.
void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness, float intensity);

// Introspection of the shadow cache, for tests and diagnostics.
std::size_t shadowCacheSize();
bool shadowCacheContains (int width, int height, int cornerRadius, int blurRadius, int opacityPercent);
juce::Image cachedShadow (int width, int height, int cornerRadius, int blurRadius, int opacityPercent);
} // namespace Theme
