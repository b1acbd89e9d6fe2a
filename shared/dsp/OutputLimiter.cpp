#include "OutputLimiter.h"

#include <algorithm>
#include <cmath>

int OutputLimiter::lookaheadFor (double sampleRate) noexcept
{
    // std::round rounds halves away from zero.
    return std::max (1, (int) std::round (0.001 * sampleRate));
}

void OutputLimiter::prepare (double sampleRate)
{
    lookahead = lookaheadFor (sampleRate);
    ringLen = lookahead + 1;
    delayL.assign ((size_t) ringLen, 0.0f);
    delayR.assign ((size_t) ringLen, 0.0f);
    targets.assign ((size_t) ringLen, 1.0f);
    minima.assign ((size_t) ringLen, 1.0f);
    releaseCoef = 1.0f - std::exp (-1.0f / (0.1f * (float) sampleRate));
    pos = 0;
    ceiling = defaultCeiling;
    currentGain = 1.0f;
}

void OutputLimiter::process (float inL, float inR, float& outL, float& outR) noexcept
{
    const auto p = (size_t) pos;
    delayL[p] = inL;
    delayR[p] = inR;

    const float peak = std::max (std::abs (inL), std::abs (inR));
    targets[p] = peak > ceiling ? ceiling / peak : 1.0f;

    // Several partial minima break the dependency chain through the ring; a minimum is exact in any
    // order. The sum stays one entry after the other: another order would round differently.
    constexpr int ways = 8;
    float low[ways];
    for (auto& v : low)
        v = 1.0f;
    const float* t = targets.data();
    int i = 0;
    for (; i + ways <= ringLen; i += ways)
        for (int w = 0; w < ways; ++w)
            low[w] = std::min (low[w], t[i + w]);
    for (; i < ringLen; ++i)
        low[0] = std::min (low[0], t[i]);
    float smallest = low[0];
    for (int w = 1; w < ways; ++w)
        smallest = std::min (smallest, low[w]);
    minima[p] = smallest;

    float sum = 0.0f;
    for (const float m : minima)
        sum += m;
    const float avg = sum / (float) ringLen;

    currentGain = std::min (currentGain + (1.0f - currentGain) * releaseCoef, avg);

    pos = (pos + 1) % ringLen;
    outL = std::clamp (delayL[(size_t) pos] * currentGain, -1.0f, 1.0f);
    outR = std::clamp (delayR[(size_t) pos] * currentGain, -1.0f, 1.0f);
}
