#include "Reverb.h"

#include <algorithm>
#include <cmath>

// The eight lines' loops are short and fixed: unrolled, they cost a fraction of their loop control.
#if defined(__clang__)
 #define KIVO_UNROLL _Pragma ("unroll")
#elif defined(__GNUC__)
 #define KIVO_UNROLL _Pragma ("GCC unroll 8")
#else
 #define KIVO_UNROLL
#endif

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

    for (int i = 0; i < numLines; ++i)
    {
        len[i] = (int) std::lround (base[i] * scale);
        lines[i].prepare (len[i] + 68);
        damp[i].coefficient = onePoleCoefficient (5200.0, sampleRate);
        lfoPhase[i] = 0.37 * i;
        lfoRate[i] = 0.25 + 0.07 * i;
        lfoStep[i] = lfoRate[i] * twoPiSingle / sampleRate;
    }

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
    for (auto& line : lines)
        line.clear();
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

void Reverb::modulate() noexcept
{
    // Each phase advances and wraps, and its sine is taken in single precision.
    for (int i = 0; i < numLines; ++i)
    {
        double p = lfoPhase[i];
        for (int n = 0; n < modulationRun; ++n)
        {
            p += lfoStep[i];
            if (p > twoPiSingle)
                p -= twoPiSingle;
            runPhase[i][n] = (double) (float) p;
        }
        lfoPhase[i] = p;
    }

    if (libraryMath)
        for (int i = 0; i < numLines; ++i)
            for (int n = 0; n < modulationRun; ++n)
                runSine[i][n] = std::sin (runPhase[i][n]);
    else
        fastSinArray (runPhase[0], runSine[0], numLines * modulationRun);

    for (int n = 0; n < modulationRun; ++n)
        for (int i = 0; i < numLines; ++i)
            runOffset[n][i] = (float) len[i] + (float) tapOffset + tapDepth * (float) runSine[i][n];
    runPosition = 0;
}

void Reverb::tick (float input, float& wetL, float& wetR) noexcept
{
    preDelayLine.write (input);
    float x = preDelayLine.read ((float) preDelayLine.writeIndex - preDelay);

    KIVO_UNROLL
    for (auto& d : diffusers)
        x = d.process (x);
    const float y = x;

    if (runPosition == modulationRun)
        modulate();
    const float* offsets = runOffset[runPosition++];

    float o[numLines];
    KIVO_UNROLL
    for (int i = 0; i < numLines; ++i)
    {
        const float tap = lines[i].read ((float) lines[i].writeIndex - offsets[i]);
        o[i] = damp[i].process (tap);
    }

    // Fast Walsh-Hadamard transform: three butterfly stages give the Sylvester matrix in natural
    // order (written out, as the loops cost more than the 24 additions).
    const auto butterfly = [&o] (int a, int b)
    {
        const float first = o[a], second = o[b];
        o[a] = first + second;
        o[b] = first - second;
    };
    butterfly (0, 1), butterfly (2, 3), butterfly (4, 5), butterfly (6, 7);
    butterfly (0, 2), butterfly (1, 3), butterfly (4, 6), butterfly (5, 7);
    butterfly (0, 4), butterfly (1, 5), butterfly (2, 6), butterfly (3, 7);

    KIVO_UNROLL
    for (int i = 0; i < numLines; ++i)
        lines[i].write (o[i] * gain[i] * invSqrt8 + inputToLines * y);

    float t[numLines];
    KIVO_UNROLL
    for (int i = 0; i < numLines; ++i)
        t[i] = lines[i].at (lines[i].writeIndex - (len[i] + tapOffset));

    const float raw[2] = { 0.5f * (t[0] + t[2] + t[4] + t[6]), 0.5f * (t[1] + t[3] + t[5] + t[7]) };
    float wet[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        const float h = raw[ch] - outHp[ch].process (raw[ch]);
        wet[ch] = outLp[ch].process (h);
    }
    wetL = wet[0];
    wetR = wet[1];
}
} // namespace kivohall
