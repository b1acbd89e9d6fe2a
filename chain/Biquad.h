#pragma once

#include "Stereo.h"

namespace kivohall
{
// A stereo second-order section in transposed direct form II. The coefficients are designed in
// double precision from the RBJ cookbook formulas and stored as floats, already divided by a0.
class Biquad
{
public:
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1[2] {}, z2[2] {};

    // Divides by a0 in double precision and keeps the result as floats; the states are untouched.
    void setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;

    // The designs below take the cookbook's alpha as sin(w0) / alphaDivisor (the divisor is 2·Q).
    void designHighPass (double sampleRate, double f0, double alphaDivisor) noexcept;
    void designLowPass (double sampleRate, double f0, double alphaDivisor) noexcept;
    void designPeaking (double sampleRate, double f0, double alphaDivisor, double A) noexcept;
    // Band-pass with a constant 0 dB peak gain.
    void designBandPass (double sampleRate, double f0, double alphaDivisor) noexcept;
    // High shelf with gain 10^(gainDb / 20) and shelf slope S.
    void designHighShelf (double sampleRate, double f0, double gainDb, double slope) noexcept;

    void reset() noexcept;

    float process (float x, int channel) noexcept
    {
        const float y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return y;
    }

    // Both channels of one sample at once, each lane as process (x, channel) steps it.
    Stereo process (Stereo x) noexcept
    {
        const Stereo s1 = loadStereo (z1), s2 = loadStereo (z2);
        const Stereo y = b0 * x + s1;
        storeStereo (z1, b1 * x - a1 * y + s2);
        storeStereo (z2, b2 * x - a2 * y);
        return y;
    }
};
} // namespace kivohall
