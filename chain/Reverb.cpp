#include "Reverb.h"

#include <algorithm>
#include <cmath>


namespace kivohall
{
namespace
{
constexpr double twoPiSingle = 6.2831854820251465; // 2·pi as the nearest float, so phases wrap as the modulators do
constexpr float invSqrt8 = 0.35355338f;             // H / sqrt(8) is orthogonal
constexpr float diffusion = 0.6f;
constexpr float inputToLines = 0.25f;
constexpr int tapOffset = 4;
constexpr float tapDepth = 2.0f;

// The eight lines as the lanes of one vector (split into narrower ones where the target has none).
// The vectors only live inside this file's functions, so how one would be passed never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using Floats = float __attribute__ ((vector_size (32)));
using Ints = int __attribute__ ((vector_size (32)));
using Doubles = double __attribute__ ((vector_size (64)));
using Doubles4 = double __attribute__ ((vector_size (32)));
using Floats4 = float __attribute__ ((vector_size (16)));

template <typename V>
inline __attribute__ ((always_inline)) V loadVector (const void* source) noexcept
{
    V v;
    __builtin_memcpy (&v, source, sizeof (v));
    return v;
}

// One butterfly stage of the Walsh-Hadamard transform: lane a gets o[a] + o[b], its partner b gets
// o[a] - o[b] (as partner + (-self); negation and the order of an addition change no bit). The
// negation flips the sign bits set in `flip`, which is what a product with -1 gives, without the
// product's latency.
inline __attribute__ ((always_inline)) Floats butterflies (Floats o, Ints partner, Ints flip) noexcept
{
    const Floats signed_ = (Floats) ((Ints) o ^ flip);
#if defined(__clang__)
    // clang has no shuffle by run-time indices; the lanes are picked one by one (the same values).
    Floats swapped;
    for (int lane = 0; lane < 8; ++lane)
        swapped[lane] = o[partner[lane]];
    return swapped + signed_;
#else
    return __builtin_shuffle (o, partner) + signed_;
#endif
}
} // namespace

void Reverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double scale = sampleRate / 48000.0;

    for (int i = 0; i < numDiffusers; ++i)
    {
        int delay = (int) std::lround (diffuserBase[i] * scale);
        if (delay < 2)
            delay = 1;
        diffusers[i].prepare (delay, diffusion);
    }

    lineStride = 1;
    for (int i = 0; i < numLines; ++i)
    {
        len[i] = (int) std::lround (base[i] * scale);
        int size = 1;
        while (size < len[i] + 68)
            size <<= 1;
        lineMask[i] = size - 1;
        lineStride = std::max (lineStride, size);
        damp[i].coefficient = onePoleCoefficient (5200.0, sampleRate);
        lfoPhase[i] = 0.37 * i;
        lfoRate[i] = 0.25 + 0.07 * i;
        lfoStep[i] = lfoRate[i] * twoPiSingle / sampleRate;
    }
    lineBuffer.assign ((size_t) (numLines * lineStride), 0.0f);

    runPosition = modulationRun; // the phases start again: the next sample works out a new run

    preDelayLine.prepare ((int) (0.2 * sampleRate) + 4);
    preDelay = (float) (0.035 * sampleRate);

    for (int ch = 0; ch < 2; ++ch)
    {
        outHp[ch].coefficient = onePoleCoefficient (250.0, sampleRate);
        outLp[ch].coefficient = onePoleCoefficient (9000.0, sampleRate);
    }

    setDecay (2.8f);
    reset();
}

void Reverb::reset() noexcept
{
    for (auto& d : diffusers)
        d.clear();
    std::fill (lineBuffer.begin(), lineBuffer.end(), 0.0f);
    lineCounter = 0;
    preDelayLine.clear();
    for (auto& d : damp)
        d.state = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        outHp[ch].state = outLp[ch].state = 0.0f;
}

void Reverb::setDecay (float seconds) noexcept
{
    const float time = std::max (seconds, 0.2f) * (float) sampleRate;
    for (int i = 0; i < numLines; ++i)
        gain[i] = std::pow (10.0f, -3.0f * (float) len[i] / time);
}

KIVO_VECTOR_CLONES
void Reverb::modulate() noexcept
{
    // Each phase advances and wraps, and its sine is taken in single precision; four lanes at a
    // time (comparisons of wider vectors would be split lane by lane on AVX2).
    // Both halves in one loop: two independent chains of additions instead of one twice as long.
    const Doubles4 wrap = Doubles4 {} + twoPiSingle;
    const Doubles4 stepLow = loadVector<Doubles4> (lfoStep), stepHigh = loadVector<Doubles4> (lfoStep + 4);
    Doubles4 low = loadVector<Doubles4> (lfoPhase), high = loadVector<Doubles4> (lfoPhase + 4);
    for (int n = 0; n < modulationRun; ++n)
    {
        low += stepLow;
        high += stepHigh;
        low = low > wrap ? low - wrap : low;
        high = high > wrap ? high - wrap : high;
        const Doubles4 singleLow = __builtin_convertvector (__builtin_convertvector (low, Floats4), Doubles4);
        const Doubles4 singleHigh = __builtin_convertvector (__builtin_convertvector (high, Floats4), Doubles4);
        for (int i = 0; i < 4; ++i)
        {
            runPhase[i][n] = singleLow[i];
            runPhase[i + 4][n] = singleHigh[i];
        }
    }
    __builtin_memcpy (lfoPhase, &low, sizeof (low));
    __builtin_memcpy (lfoPhase + 4, &high, sizeof (high));

    if (libraryMath)
        for (int i = 0; i < numLines; ++i)
            for (int n = 0; n < modulationRun; ++n)
                runSine[i][n] = std::sin (runPhase[i][n]);
    else
        fastSinArray (runPhase[0], runSine[0], numLines * modulationRun);

    const Floats start = __builtin_convertvector (loadVector<Ints> (len), Floats) + (float) tapOffset;
    for (int n = 0; n < modulationRun; ++n)
    {
        Doubles sines;
        for (int i = 0; i < numLines; ++i)
            sines[i] = runSine[i][n];
        const Floats sine = __builtin_convertvector (sines, Floats);
        const Floats offset = start + tapDepth * sine;
        __builtin_memcpy (runOffset[n], &offset, sizeof (offset));
    }
    runPosition = 0;
}

KIVO_VECTOR_CLONES
void Reverb::process (const float* input, float* wetL, float* wetR, int count) noexcept
{
    float* const buffer = lineBuffer.data();
    const int stride = lineStride;
    const Ints mask = loadVector<Ints> (lineMask);
    const Ints lineStart = Ints { 0, 1, 2, 3, 4, 5, 6, 7 } * stride;
    const Ints outputDistance = loadVector<Ints> (len) + tapOffset;
    const Floats lineGain = loadVector<Floats> (gain);
    Floats dampCoefficient, dampState;
    for (int i = 0; i < numLines; ++i)
    {
        dampCoefficient[i] = damp[i].coefficient;
        dampState[i] = damp[i].state;
    }
    const int counterMask = stride - 1;

    for (int n = 0; n < count; ++n)
    {
        preDelayLine.write (input[n]);
        float x = preDelayLine.read ((float) preDelayLine.writeIndex - preDelay);
        for (auto& d : diffusers)
            x = d.process (x);
        const float y = x;

        if (runPosition == modulationRun)
            modulate();
        const Floats offset = loadVector<Floats> (runOffset[runPosition++]);

        // The modulated taps: a fractional read of every line behind its write index, then damping.
        const Ints writeIndex = lineCounter & mask;
        const Floats position = __builtin_convertvector (writeIndex, Floats) - offset;
        // floor by truncation and a step down for negative fractions, as DelayLine::read does
        Ints whole = __builtin_convertvector (position, Ints);
        whole += (Ints) (__builtin_convertvector (whole, Floats) > position); // -1 where truncation rounded up
        const Floats fraction = position - __builtin_convertvector (whole, Floats);
        const Ints first = (whole & mask) + lineStart;
        const Ints second = ((whole + 1) & mask) + lineStart;
        Floats a, b;
        for (int i = 0; i < numLines; ++i)
        {
            a[i] = buffer[first[i]];
            b[i] = buffer[second[i]];
        }
        const Floats tap = a + fraction * (b - a);
        dampState = dampState + (tap - dampState) * dampCoefficient;

        // Fast Walsh-Hadamard transform: three butterfly stages give the Sylvester matrix in
        // natural order.
        Floats o = dampState;
        constexpr int s = (int) 0x80000000u; // the sign bit
        o = butterflies (o, Ints { 1, 0, 3, 2, 5, 4, 7, 6 }, Ints { 0, s, 0, s, 0, s, 0, s });
        o = butterflies (o, Ints { 2, 3, 0, 1, 6, 7, 4, 5 }, Ints { 0, 0, s, s, 0, 0, s, s });
        o = butterflies (o, Ints { 4, 5, 6, 7, 0, 1, 2, 3 }, Ints { 0, 0, 0, 0, s, s, s, s });

        // (o · gain) · (1/sqrt 8) + 0.25 · y, in this order.
        const Floats feedback = o * lineGain * invSqrt8 + inputToLines * y;
        const Ints target = writeIndex + lineStart;
        for (int i = 0; i < numLines; ++i)
            buffer[target[i]] = feedback[i];
        lineCounter = (lineCounter + 1) & counterMask;

        // The output taps, unmodulated, behind the advanced write indices.
        const Ints outputIndex = (((lineCounter & mask) - outputDistance) & mask) + lineStart;
        float t[numLines];
        for (int i = 0; i < numLines; ++i)
            t[i] = buffer[outputIndex[i]];

        const float raw[2] = { 0.5f * (t[0] + t[2] + t[4] + t[6]), 0.5f * (t[1] + t[3] + t[5] + t[7]) };
        float wet[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float h = raw[ch] - outHp[ch].process (raw[ch]);
            wet[ch] = outLp[ch].process (h);
        }
        wetL[n] = wet[0];
        wetR[n] = wet[1];
    }

    for (int i = 0; i < numLines; ++i)
        damp[i].state = dampState[i];
}
} // namespace kivohall
