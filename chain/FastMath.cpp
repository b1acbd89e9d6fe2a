#include "FastMath.h"

namespace kivohall
{
// Built for wider vector units as well on x86 Linux; the variant is picked at load time. Without
// fused multiply-adds every variant computes the same numbers.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define KIVO_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define KIVO_VECTOR_CLONES
#endif

#if defined(__GNUC__) || defined(__clang__)
KIVO_VECTOR_CLONES
void fastSinArray (const double* x, double* result, int count) noexcept
{
    // The operations of fastSin2, eight lanes at a time.
    using Doubles = double __attribute__ ((vector_size (64)));
    using Bits = long long __attribute__ ((vector_size (64)));

    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double pio2Hi = 1.57079632673412561417e+00;
    constexpr double pio2Mid = 6.07710050630396597660e-11;
    constexpr double pio2Lo = 2.02226624879595063154e-21;
    constexpr double roundingShift = 6755399441055744.0;
    constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                     s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                     s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
    constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                     c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                     c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Doubles v;
        __builtin_memcpy (&v, x + i, sizeof (v));
        const Doubles shifted = v * twoOverPi + roundingShift;
        const Doubles k = shifted - roundingShift;
        const Doubles r = ((v - k * pio2Hi) - k * pio2Mid) - k * pio2Lo;
        const Doubles z = r * r;

        const Doubles ps = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        const Doubles sinPart = r + z * r * (s1 + z * ps);

        const Doubles pc = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const Doubles hz = 0.5 * z;
        const Doubles w = 1.0 - hz;
        const Doubles cosPart = w + (((1.0 - w) - hz) + z * pc);

        const Bits quadrant = (Bits) shifted & 3;
        const Bits odd = -(quadrant & 1);
        const Bits negate = (quadrant & 2) << 62;
        const Bits chosen = (((Bits) cosPart & odd) | ((Bits) sinPart & ~odd)) ^ negate;
        __builtin_memcpy (result + i, &chosen, sizeof (chosen));
    }
    for (; i < count; ++i)
        result[i] = fastSin (x[i]);
}
#else
void fastSinArray (const double* x, double* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastSin (x[i]);
}
#endif
} // namespace kivohall
