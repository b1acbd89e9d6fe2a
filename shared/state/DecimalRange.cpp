#include "DecimalRange.h"

#include <cmath>

namespace kivo
{
namespace
{
// The power of ten that turns the interval and the start into whole numbers.
double decimalScale (float start, float interval)
{
    for (double scale = 1.0; scale < 1.0e7; scale *= 10.0)
    {
        const auto whole = [scale] (float x)
        {
            const double scaled = (double) x * scale;
            return std::abs (scaled - std::round (scaled)) <= 1.0e-4 * std::max (1.0, std::abs (scaled));
        };
        if (whole (interval) && whole (start))
            return scale;
    }
    return 1.0e7;
}
} // namespace

juce::NormalisableRange<float> decimalRange (float start, float end, float interval, float skew)
{
    jassert (interval > 0.0f);
    const double scale = decimalScale (start, interval);
    const double step = std::round ((double) interval * scale), origin = std::round ((double) start * scale);

    juce::NormalisableRange<float> range (
        start, end, {}, {},
        [scale, step, origin] (float low, float high, float value)
        {
            // The grid index as the framework counts it (nearest step), then the decimal value of
            // that step, rounded once to float.
            const double index = std::floor (((double) value * scale - origin) / step + 0.5);
            const auto snapped = (float) ((origin + index * step) / scale);
            return snapped <= low ? low : (snapped >= high ? high : snapped);
        });
    range.interval = interval;
    range.skew = skew;
    return range;
}
} // namespace kivo
