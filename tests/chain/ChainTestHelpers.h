#pragma once

#include "chain/Chain.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace chaintest
{
constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
};

// A prepared chain whose settings were edited before preparing, so the smoothers start at them.
inline std::unique_ptr<kivohall::Chain> makeChain (double sampleRate, const std::function<void (kivohall::Settings&)>& edit = {})
{
    auto chain = std::make_unique<kivohall::Chain>();
    if (edit)
        edit (chain->settings);
    chain->prepare (sampleRate);
    return chain;
}

// Runs the signal through the chain in blocks, in place.
inline void run (kivohall::Chain& chain, Stereo& io, int blockSize = 512, double bpm = 100.0)
{
    const int n = (int) io.left.size();
    for (int start = 0; start < n; start += blockSize)
        chain.process (io.left.data() + start, io.right.data() + start, std::min (blockSize, n - start), bpm);
}

inline Stereo sine (double frequency, double amplitude, double sampleRate, size_t n)
{
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / sampleRate));
    return s;
}

// Amplitude of a steady sine from the RMS of a stretch of samples.
inline double amplitude (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (2.0 * sum / (double) (to - from));
}

// An impulse read at a fractional delay lands on two neighbouring samples whose weights sum to one:
// the largest sample near `centre` plus its larger neighbour.
inline float pairSum (const std::vector<float>& x, int centre, int radius = 4)
{
    int best = centre;
    for (int i = centre - radius; i <= centre + radius; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    const float before = x[(size_t) best - 1], after = x[(size_t) best + 1];
    return x[(size_t) best] + (std::abs (before) > std::abs (after) ? before : after);
}

inline int argMaxAbs (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return (int) best;
}

// Only the tone section speaks: space, echo and verb switched off.
inline void toneOnly (kivohall::Settings& s)
{
    s.spaceOn = s.echoOn = s.verbOn = false;
}
} // namespace chaintest
