#pragma once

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
