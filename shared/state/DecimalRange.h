#pragma once

#include <juce_core/juce_core.h>

namespace kivo
{
// A parameter range with decimal steps (0.1 dB, 0.01 s, 1 ms, ...) whose legal values are the floats
// nearest to the decimal numbers of the grid: -2.9 snaps to the float -2.9, where the framework's own
// snapping, in float arithmetic, lands a step or so beside it (-2.8999996). So a value given in the
// parameter's units, a default, a preset's value or a restored one, is kept exactly as given. The
// interval and skew are those of an ordinary range, so hosts see the same steps and curve.
juce::NormalisableRange<float> decimalRange (float start, float end, float interval, float skew = 1.0f);
} // namespace kivo
