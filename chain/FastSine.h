#pragma once

#include <cmath>

namespace kivohall
{
// Sine in double precision to within about one unit in the last place, for the modulators'
// arguments (a few radians): a three-part reduction by pi/2 and the classic minimax kernels on
// [-pi/4, pi/4]. Rounded to float it gives the correctly rounded single-precision sine in all but
// vanishingly rare cases, at a fraction of the library call's cost.
inline double fastSin (double x) noexcept
{
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double pio2Hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2Mid = 6.07710050630396597660e-11; // next 33 bits
    constexpr double pio2Lo = 2.02226624879595063154e-21;  // the rest

    // Round to nearest through the 2^52 + 2^51 trick (exact for the modulators' small arguments);
    // std::nearbyint is a slow library call on targets without a rounding instruction.
    constexpr double roundingShift = 6755399441055744.0;
    const double k = (x * twoOverPi + roundingShift) - roundingShift;
    const double r = ((x - k * pio2Hi) - k * pio2Mid) - k * pio2Lo;
    const double z = r * r;

    double result;
    const long quadrant = (long) k & 3;
    if ((quadrant & 1) == 0)
    {
        constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                         s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                         s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
        const double p = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        result = r + z * r * (s1 + z * p);
    }
    else
    {
        constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                         c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                         c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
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
} // namespace kivohall
