/*
 * Computes samples from their index and a fixed-seed generator alone, so equal arguments give
 * equal signals and runs stay comparable.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace kivo::bench
{
// A voice-like test signal: a 140 Hz pulse train shaped by three formants, and bursts of hiss.
inline std::vector<float> makeVoice (int numSamples, double sampleRate)
{
    std::vector<float> v ((size_t) numSamples);
    juce::Random random (7);
    const double formants[3] { 700.0, 1200.0, 2600.0 };
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        double s = 0.0;
        // Harmonics stay below 8 kHz: 57 of them, the last at 7980 Hz.
        for (int h = 1; h * 140.0 < 8000.0; ++h)
        {
            double amp = 0.0;
            // A formant adds 1 at its centre, half that 120 Hz away.
            for (double f : formants)
                amp += 1.0 / (1.0 + std::pow ((h * 140.0 - f) / 120.0, 2.0));
            s += amp * std::sin (2.0 * juce::MathConstants<double>::pi * h * 140.0 * t);
        }
        // True for the last fifth of each second; the tone continues underneath.
        const bool hiss = std::fmod (t, 1.0) > 0.8;
        v[(size_t) n] = (float) (0.1 * s + (hiss ? 0.2 * (random.nextFloat() * 2.0f - 1.0f) : 0.0));
    }
    return v;
}
} // namespace kivo::bench
