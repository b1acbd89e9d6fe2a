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
    partialSums.resize ((size_t) ringLen);
    for (size_t i = 0; i < partialSums.size(); ++i)
        partialSums[i] = (float) (i + 1);
    releaseCoef = 1.0f - std::exp (-1.0f / (0.1f * (float) sampleRate));
    pos = 0;
    ceiling = defaultCeiling;
    currentGain = 1.0f;
    candidates.assign ((size_t) ringLen, 0);
    candidateHead = candidateCount = 0;
}
