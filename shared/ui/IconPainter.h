#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Paints an icon into the given area in the given colour.
using IconPainter = std::function<void (juce::Graphics&, juce::Rectangle<float>, juce::Colour)>;
