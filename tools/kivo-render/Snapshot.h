#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivo::render
{
// Opens the processor's editor off screen at the requested width (its design width by default,
// the height following its aspect), lets its timers run for a second so that meters show the end
// of the render, and writes the picture at pixel scale 1 or 2 to options.snapshot. Throws
// RenderError when the plug-in has no editor or the file cannot be written.
void takeSnapshot (juce::AudioProcessor&, const RenderOptions&);
} // namespace kivo::render
