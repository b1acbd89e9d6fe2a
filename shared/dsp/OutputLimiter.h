#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Look-ahead peak limiter that ends both engines: the signal is delayed by the look-ahead, the gain
// drops at once to what the coming peaks need (smoothed over the ring) and recovers in 100 ms. No
// output sample exceeds the ceiling in magnitude.
class OutputLimiter
{
public:
    static constexpr float defaultCeiling = 0.96605086f; // -0.3 dBFS

    void prepare (double sampleRate);

    // Pushes one stereo sample and returns, through outL/outR, the one pushed `lookahead` samples earlier.
    // Inline: both engines call it once a sample.
    void process (float inL, float inR, float& outL, float& outR) noexcept;

    static int lookaheadFor (double sampleRate) noexcept;

    int lookahead = 48;
    int ringLen = 49;
    int pos = 0;
    float releaseCoef = 0.0002f;
    float ceiling = 0.966f;
    float currentGain = 1.0f;
    std::vector<float> delayL, delayR, targets, minima;

private:
    // The smallest of 1 and every target in the ring, just after `written` received its target.
    float smallestTarget (int written) noexcept;
    std::vector<int> candidates;
    int candidateHead = 0, candidateCount = 0;

    // partialSums[i]: minima[0] + minima[1] + ... + minima[i], added in that order.
    std::vector<float> partialSums;
};

inline void OutputLimiter::process (float inL, float inR, float& outL, float& outR) noexcept
{
    const auto p = (size_t) pos;
    delayL[p] = inL;
    delayR[p] = inR;

    const float peak = std::max (std::abs (inL), std::abs (inR));
    const float target = peak > ceiling ? ceiling / peak : 1.0f;
    targets[p] = target;
    const float smallest = smallestTarget (pos);
    if (! (smallest == minima[p]))
    {
        minima[p] = smallest;
        // The sum runs one entry after the other (another order would round differently), so the
        // partial sums before this entry still hold: only the rest are taken again.
        float partial = p == 0 ? 0.0f : partialSums[p - 1];
        for (size_t i = p; i < (size_t) ringLen; ++i)
        {
            partial += minima[i];
            partialSums[i] = partial;
        }
    }

    const float avg = partialSums[(size_t) ringLen - 1] / (float) ringLen;

    currentGain = std::min (currentGain + (1.0f - currentGain) * releaseCoef, avg);

    // A comparison, not a remainder: the division's latency would hold up every next sample.
    pos = pos + 1 == ringLen ? 0 : pos + 1;
    // The averaged gain can leave a peak a few millionths above the ceiling (more at high rates,
    // where the ring is long): the final clamp holds it exactly and leaves every other sample as is.
    outL = std::clamp (delayL[(size_t) pos] * currentGain, -ceiling, ceiling);
    outR = std::clamp (delayR[(size_t) pos] * currentGain, -ceiling, ceiling);
}

inline float OutputLimiter::smallestTarget (int written) noexcept
{
    // The ring positions of the targets below 1 that can still be the smallest, oldest first, each
    // smaller than the one before: the front is the smallest of the ring.
    auto at = [this] (int k) -> int&
    {
        const int i = candidateHead + k;
        return candidates[(size_t) (i < ringLen ? i : i - ringLen)];
    };
    if (candidateCount > 0 && at (0) == written)
    {
        candidateHead = candidateHead + 1 == ringLen ? 0 : candidateHead + 1;
        --candidateCount;
    }
    // A target of 1 never lowers the minimum, so it never becomes a candidate: while nothing asks
    // for less, this is one comparison per sample.
    const float target = targets[(size_t) written];
    if (target < 1.0f)
    {
        while (candidateCount > 0 && targets[(size_t) at (candidateCount - 1)] >= target)
            --candidateCount;
        at (candidateCount++) = written;
    }
    return candidateCount == 0 ? 1.0f : targets[(size_t) at (0)];
}
