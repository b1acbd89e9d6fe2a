#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "shared/dsp/VectorClones.h"

namespace kivohall
{
// Fast replacements for the library functions the chain calls every sample. Each works in double
// precision and is rounded to float where the caller works in float, so it agrees with the
// correctly rounded result to the last bit nearly always.

// Sine in double precision to within about one unit in the last place, for the modulators'
// arguments (a few radians): a three-part reduction by pi/2 and the classic minimax kernels on
// [-pi/4, pi/4]. Rounded to float it gives the correctly rounded single-precision sine in all but
// vanishingly rare cases, at a fraction of the library call's cost.
// The coefficients of fastSin, shared by its scalar form here and its vector form in FastMath.cpp.
namespace sinKernel
{
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double pio2Hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2Mid = 6.07710050630396597660e-11; // next 33 bits
    constexpr double pio2Lo = 2.02226624879595063154e-21;  // the rest
    // Round to nearest through the 2^52 + 2^51 trick (exact for the modulators' small arguments);
    // std::nearbyint is a slow library call on targets without a rounding instruction.
    constexpr double roundingShift = 6755399441055744.0;
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
} // namespace sinKernel

inline double fastSin (double x) noexcept
{
    using namespace sinKernel;
    const double k = (x * twoOverPi + roundingShift) - roundingShift;
    const double r = ((x - k * pio2Hi) - k * pio2Mid) - k * pio2Lo;
    const double z = r * r;

    double result;
    const long quadrant = (long) k & 3;
    if ((quadrant & 1) == 0)
    {
        const double p = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        result = r + z * r * (s1 + z * p);
    }
    else
    {
        const double p = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const double hz = 0.5 * z;
        const double w = 1.0 - hz;
        result = w + (((1.0 - w) - hz) + z * p);
    }
    return quadrant >= 2 ? -result : result;
}

inline float fastSin (float x) noexcept
{
    return (float) fastSin ((double) x);
}

// fastSin of `count` arguments, many lanes at a time: the same operations, so the same results.
void fastSinArray (const double* x, double* result, int count) noexcept;

// e^x in double precision to about 1e-14 (relative) for |x| < 700: x = k·ln2 + r, a Taylor
// polynomial for e^r on |r| <= ln2/2, and 2^k put straight into the exponent.
inline double fastExp (double x) noexcept
{
    constexpr double invLn2 = 1.44269504088896338700e+00;
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0;

    const double k = (x * invLn2 + roundingShift) - roundingShift;
    const double r = (x - k * ln2Hi) - k * ln2Lo;
    const double p = 1.0 + r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720
                     + r * (1.0 / 5040 + r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800
                     + r * (1.0 / 39916800)))))))))));

    const auto bits = (std::uint64_t) ((std::int64_t) k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

// ln x in double precision to about 1e-14 (relative) for positive, finite, normal x: x = m·2^e with
// m in [sqrt(1/2), sqrt(2)), and ln m = 2·atanh((m - 1) / (m + 1)) as an odd series.
inline double fastLog (double x) noexcept
{
    constexpr double ln2 = 6.93147180559945286227e-01;
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    int exponent = (int) ((bits >> 52) & 0x7ff) - 1023;
    bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy (&m, &bits, sizeof (m));
    if (m > 1.41421356237309504880)
    {
        m *= 0.5;
        ++exponent;
    }

    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    const double series = 1.0 + z * (1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9 + z * (1.0 / 11
                          + z * (1.0 / 13 + z * (1.0 / 15 + z * (1.0 / 17))))))));
    return (double) exponent * ln2 + 2.0 * s * series;
}

// tanh in double precision, rounded to float: within one unit in the last place of the float.
inline float fastTanh (float x) noexcept
{
    const double magnitude = std::fabs ((double) x);
    const double a = magnitude < 20.0 ? magnitude : 20.0; // tanh(20) is 1 in float
    const double t = 1.0 - 2.0 / (fastExp (2.0 * a) + 1.0);
    return (float) (x < 0.0f ? -t : t);
}

// The chain's float-in, float-out forms: the double-precision result rounded to float.
inline float fastLog10 (float x) noexcept { return (float) (fastLog ((double) x) * 0.43429448190325182765); }
inline float fastExp10 (float x) noexcept { return (float) fastExp ((double) x * 2.30258509299404568402); }
inline float fastPow (float x, float y) noexcept { return (float) fastExp ((double) y * fastLog ((double) x)); }

// The same for `count` values, many lanes at a time, with the same operations and results.
void fastLog10Array (const float* x, float* result, int count) noexcept;
void fastExp10Array (const float* x, float* result, int count) noexcept;
void fastPowArray (const float* x, float y, float* result, int count) noexcept;
void fastTanhArray (const float* x, float* result, int count) noexcept;
} // namespace kivohall
