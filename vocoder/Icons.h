#pragma once

#include <juce_graphics/juce_graphics.h>

// Vector icons of the vocoder editor. Each icon has a fixed size in design units and is centred
// on the area it is given; the area only positions it, so a small area lets the icon overhang.
namespace Icons
{
// The keyboard-row toggle: a small keyboard, 18 x 14.
void keyboard (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
// A sawtooth, 34 x 14.
void saw (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
// Four stacked sawtooth layers fading towards the back.
void superSaw (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
// A pulse wave, 28 x 12.
void square (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
} // namespace Icons
