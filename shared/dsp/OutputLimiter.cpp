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
    targetsBelowOne = minimaBelowOne = 0;
}

void OutputLimiter::process (float inL, float inR, float& outL, float& outR) noexcept
{
    const auto p = (size_t) pos;
    delayL[p] = inL;
    delayR[p] = inR;

    const float peak = std::max (std::abs (inL), std::abs (inR));
    const float target = peak > ceiling ? ceiling / peak : 1.0f;
    targetsBelowOne += (target < 1.0f ? 1 : 0) - (targets[p] < 1.0f ? 1 : 0);
    targets[p] = target;

    // While nothing in the ring asks for less than unity, the minimum is 1 and the sum of the minima
    // is exactly ringLen: the scans below would give the very same numbers.
    const float smallest = targetsBelowOne == 0 ? 1.0f : smallestTarget();
    minimaBelowOne += (smallest < 1.0f ? 1 : 0) - (minima[p] < 1.0f ? 1 : 0);
    minima[p] = smallest;

    float sum = (float) ringLen;
    if (minimaBelowOne != 0)
    {
        // One entry after the other: another order would round differently.
        sum = 0.0f;
        for (const float m : minima)
            sum += m;
    }
    const float avg = sum / (float) ringLen;

    currentGain = std::min (currentGain + (1.0f - currentGain) * releaseCoef, avg);

    // A comparison, not a remainder: the division's latency would hold up every next sample.
    pos = pos + 1 == ringLen ? 0 : pos + 1;
    // The averaged gain can leave a peak a few millionths above the ceiling (more at high rates,
    // where the ring is long): the final clamp holds it exactly and leaves every other sample as is.
    outL = std::clamp (delayL[(size_t) pos] * currentGain, -ceiling, ceiling);
    outR = std::clamp (delayR[(size_t) pos] * currentGain, -ceiling, ceiling);
}

float OutputLimiter::smallestTarget() const noexcept
{
    // Several partial minima break the dependency chain through the ring; a minimum is exact in any
    // order.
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
    return smallest;
}
