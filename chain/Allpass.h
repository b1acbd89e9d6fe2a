#pragma once

#include "DelayLine.h"

namespace kivohall
{
// A Schroeder allpass diffuser: an integer delay with feedback and feed-forward gain g.
class Allpass
{
public:
    // Sizes the line for the delay plus a little headroom and clears it.
    void prepare (int delaySamples, float coefficient);
    void clear() noexcept { line.clear(); }

    float process (float x) noexcept
    {
        const float d = line.at (line.writeIndex - delay);
        const float w = x + g * d;
        line.write (w);
        return d - g * w;
    }

    DelayLine line;
    int delay = 1;
    float g = 0.6f;
};
} // namespace kivohall
