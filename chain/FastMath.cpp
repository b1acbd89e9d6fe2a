#include "FastMath.h"

namespace kivohall
{
#if defined(__GNUC__) || defined(__clang__)
// The helpers below are always inlined into each variant, so how a wide vector would be passed
// between functions never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

// With AVX-512 eight lanes of doubles are native; otherwise four (AVX2 splits the comparisons of
// wider vectors lane by lane, and the baseline runs four as two halves). The lanes' results are the
// same whatever their number.

namespace
{
using kivo::VectorTypes;

template <int lanes>
struct Lanes
{
    using Doubles = typename VectorTypes<lanes>::Doubles;
    using Bits = typename VectorTypes<lanes>::Bits;
    using Floats = typename VectorTypes<lanes>::Floats;

    static constexpr double roundingShift = 6755399441055744.0;
    static constexpr long long roundingShiftBits = 0x4338000000000000LL;

    static KIVO_ALWAYS_INLINE Doubles sinKernelOf (Doubles r, Doubles z) noexcept
    {
        using namespace sinKernel;
        const Doubles ps = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        return r + z * r * (s1 + z * ps);
    }

    static KIVO_ALWAYS_INLINE Doubles cosKernelOf (Doubles z) noexcept
    {
        using namespace sinKernel;
        const Doubles pc = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const Doubles hz = 0.5 * z;
        const Doubles w = 1.0 - hz;
        return w + (((1.0 - w) - hz) + z * pc);
    }

    // fastSin lane by lane: the quadrant's kernel for each lane, chosen by masks. Where every lane
    // needs the same kernel (as for neighbouring samples of a slow modulator), only that one is
    // evaluated.
    static KIVO_ALWAYS_INLINE Doubles sin (Doubles v) noexcept
    {
        using namespace sinKernel;

        const Doubles shifted = v * twoOverPi + roundingShift;
        const Doubles k = shifted - roundingShift;
        const Doubles r = ((v - k * pio2Hi) - k * pio2Mid) - k * pio2Lo;
        const Doubles z = r * r;

        // The low bits of the shifted value hold the quadrant (the shift is a multiple of 4).
        const Bits quadrant = (Bits) shifted & 3;
        const Bits odd = -(quadrant & 1);         // all ones where the cosine kernel applies
        const Bits negate = (quadrant & 2) << 62; // the sign bit where the result flips

        long long anyOdd = 0, allOdd = -1;
        for (int i = 0; i < lanes; ++i)
        {
            anyOdd |= odd[i];
            allOdd &= odd[i];
        }
        Bits chosen;
        if (anyOdd == 0)
            chosen = (Bits) sinKernelOf (r, z);
        else if (allOdd != 0)
            chosen = (Bits) cosKernelOf (z);
        else
            chosen = ((Bits) cosKernelOf (z) & odd) | ((Bits) sinKernelOf (r, z) & ~odd);
        return (Doubles) (chosen ^ negate);
    }

    // fastExp lane by lane: k is read from the low bits of the shifted value (the shift's own bits
    // subtracted), which is the integer the scalar version converts.
    static KIVO_ALWAYS_INLINE Doubles exp (Doubles x) noexcept
    {
        constexpr double invLn2 = 1.44269504088896338700e+00;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;

        const Doubles shifted = x * invLn2 + roundingShift;
        const Doubles k = shifted - roundingShift;
        const Doubles r = (x - k * ln2Hi) - k * ln2Lo;
        const Doubles p = 1.0 + r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720
                          + r * (1.0 / 5040 + r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800
                          + r * (1.0 / 39916800)))))))))));
        const Bits scaleBits = (((Bits) shifted - roundingShiftBits) + 1023) << 52;
        return p * (Doubles) scaleBits;
    }

    // fastLog lane by lane.
    static KIVO_ALWAYS_INLINE Doubles log (Doubles x) noexcept
    {
        constexpr double ln2 = 6.93147180559945286227e-01;
        const Bits bits = (Bits) x;
        Bits exponent = ((bits >> 52) & 0x7ff) - 1023;
        Doubles m = (Doubles) ((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
        const Bits above = m > 1.41421356237309504880; // all ones where m is halved
        m = above ? m * 0.5 : m;
        exponent -= above;

        const Doubles s = (m - 1.0) / (m + 1.0);
        const Doubles z = s * s;
        const Doubles series = 1.0 + z * (1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9 + z * (1.0 / 11
                               + z * (1.0 / 13 + z * (1.0 / 15 + z * (1.0 / 17))))))));
        return __builtin_convertvector (exponent, Doubles) * ln2 + 2.0 * s * series;
    }

    // fastTanh lane by lane, on the float arguments widened to double.
    static KIVO_ALWAYS_INLINE Doubles tanh (Doubles v) noexcept
    {
        const Doubles magnitude = (Doubles) ((Bits) v & 0x7fffffffffffffffLL);
        const Doubles a = magnitude < 20.0 ? magnitude : 20.0;
        const Doubles t = 1.0 - 2.0 / (exp (2.0 * a) + 1.0);
        return v < 0.0 ? -t : t;
    }

    static KIVO_ALWAYS_INLINE Doubles load (const float* x) noexcept
    {
        Floats f;
        __builtin_memcpy (&f, x, sizeof (f));
        return __builtin_convertvector (f, Doubles);
    }

    static KIVO_ALWAYS_INLINE void store (float* out, Doubles x) noexcept
    {
        const Floats f = __builtin_convertvector (x, Floats);
        __builtin_memcpy (out, &f, sizeof (f));
    }

    // The array functions' whole vectors; each returns how many values it did.
    static KIVO_ALWAYS_INLINE int sinArray (const double* x, double* result, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
        {
            Doubles v;
            __builtin_memcpy (&v, x + i, sizeof (v));
            const Doubles s = sin (v);
            __builtin_memcpy (result + i, &s, sizeof (s));
        }
        return i;
    }

    static KIVO_ALWAYS_INLINE int log10Array (const float* x, float* result, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            store (result + i, log (load (x + i)) * 0.43429448190325182765);
        return i;
    }

    static KIVO_ALWAYS_INLINE int exp10Array (const float* x, float* result, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            store (result + i, exp (load (x + i) * 2.30258509299404568402));
        return i;
    }

    static KIVO_ALWAYS_INLINE int powArray (const float* x, float y, float* result, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            store (result + i, exp ((double) y * log (load (x + i))));
        return i;
    }

    static KIVO_ALWAYS_INLINE int tanhArray (const float* x, float* result, int count) noexcept
    {
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            store (result + i, tanh (load (x + i)));
        return i;
    }
};
} // namespace

// Every helper above is inlined into each variant of these (no function objects: a lambda would be
// built for the baseline only and could not take the variants' vectors).
KIVO_VECTOR_CLONES
void fastSinArray (const double* x, double* result, int count) noexcept
{
    int i = kivo::vectorDoubles == 8 ? Lanes<8>::sinArray (x, result, count) : Lanes<4>::sinArray (x, result, count);
    for (; i < count; ++i)
        result[i] = fastSin (x[i]);
}

KIVO_VECTOR_CLONES
void fastLog10Array (const float* x, float* result, int count) noexcept
{
    int i = kivo::vectorDoubles == 8 ? Lanes<8>::log10Array (x, result, count) : Lanes<4>::log10Array (x, result, count);
    for (; i < count; ++i)
        result[i] = fastLog10 (x[i]);
}

KIVO_VECTOR_CLONES
void fastExp10Array (const float* x, float* result, int count) noexcept
{
    int i = kivo::vectorDoubles == 8 ? Lanes<8>::exp10Array (x, result, count) : Lanes<4>::exp10Array (x, result, count);
    for (; i < count; ++i)
        result[i] = fastExp10 (x[i]);
}

KIVO_VECTOR_CLONES
void fastPowArray (const float* x, float y, float* result, int count) noexcept
{
    int i = kivo::vectorDoubles == 8 ? Lanes<8>::powArray (x, y, result, count) : Lanes<4>::powArray (x, y, result, count);
    for (; i < count; ++i)
        result[i] = fastPow (x[i], y);
}

KIVO_VECTOR_CLONES
void fastTanhArray (const float* x, float* result, int count) noexcept
{
    int i = kivo::vectorDoubles == 8 ? Lanes<8>::tanhArray (x, result, count) : Lanes<4>::tanhArray (x, result, count);
    for (; i < count; ++i)
        result[i] = fastTanh (x[i]);
}
#else
void fastSinArray (const double* x, double* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastSin (x[i]);
}

void fastLog10Array (const float* x, float* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastLog10 (x[i]);
}

void fastExp10Array (const float* x, float* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastExp10 (x[i]);
}

void fastPowArray (const float* x, float y, float* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastPow (x[i], y);
}

void fastTanhArray (const float* x, float* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = fastTanh (x[i]);
}
#endif
} // namespace kivohall
