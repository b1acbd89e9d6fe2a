/*
 * Turns a frequency, a bandwidth divisor or slope and a gain into the coefficients of one
 * second-order section. Each design works in double and hands its raw polynomials to
 * setCoefficients(), so process() needs no division. Designing leaves z1 and z2 alone, which lets
 * a running filter be retuned without losing its memory; reset() clears that memory and keeps the
 * coefficients.
 */
#include "Biquad.h"

#include <cmath>

namespace kivohall
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void Biquad::setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = (float) (nb0 / na0);
    b1 = (float) (nb1 / na0);
    b2 = (float) (nb2 / na0);
    a1 = (float) (na1 / na0);
    a2 = (float) (na2 / na0);
}

void Biquad::designHighPass (double sampleRate, double f0, double alphaDivisor) noexcept
{
    const double w0 = twoPi * f0 / sampleRate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / alphaDivisor;
    // The numerator sums to zero, so a constant input dies out to silence.
    setCoefficients ((1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void Biquad::designLowPass (double sampleRate, double f0, double alphaDivisor) noexcept
{
    const double w0 = twoPi * f0 / sampleRate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / alphaDivisor;
    // Both polynomials sum to 2·(1 - cosw), so a constant input passes at gain 1.
    setCoefficients ((1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void Biquad::designPeaking (double sampleRate, double f0, double alphaDivisor, double A) noexcept
{
    const double w0 = twoPi * f0 / sampleRate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / alphaDivisor;
    // The gain at f0 is A squared, so callers pass 10^(dB / 40).
    setCoefficients (1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A);
}

void Biquad::designBandPass (double sampleRate, double f0, double alphaDivisor) noexcept
{
    const double w0 = twoPi * f0 / sampleRate;
    const double alpha = std::sin (w0) / alphaDivisor;
    setCoefficients (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos (w0), 1.0 - alpha);
}

void Biquad::designHighShelf (double sampleRate, double f0, double gainDb, double slope) noexcept
{
    // A is the square root of the shelf's gain: 6 dB gives about 1.41 here and 2.0 at the top of
    // the band. At 0 dB both polynomials are equal and the input passes unchanged.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = twoPi * f0 / sampleRate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;

    setCoefficients (A * ((A + 1.0) + (A - 1.0) * cosw + twoSqrtAAlpha),
                     -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                     A * ((A + 1.0) + (A - 1.0) * cosw - twoSqrtAAlpha),
                     (A + 1.0) - (A - 1.0) * cosw + twoSqrtAAlpha,
                     2.0 * ((A - 1.0) - (A + 1.0) * cosw),
                     (A + 1.0) - (A - 1.0) * cosw - twoSqrtAAlpha);
}

void Biquad::reset() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0f;
}
} // namespace kivohall
