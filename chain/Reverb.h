#pragma once

#include "Allpass.h"
#include "DelayLine.h"
#include "FastMath.h"
#include "OnePole.h"

#include <vector>

namespace kivohall
{
// Stereo reverb: a fixed pre-delay, four series allpass diffusers and an eight-line feedback delay
// network mixed by a Hadamard matrix, with slowly modulated read taps and per-line damping.
class Reverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double newSampleRate);
    void reset() noexcept;

    // Sets the per-line gains so that each line loses 60 dB in the given time.
    void setDecay (float seconds) noexcept;

    // `count` input samples in, the band-limited wet pairs out.
    void process (const float* input, float* wetL, float* wetR, int count) noexcept;

    // One input sample in, the band-limited wet pair out.
    void tick (float input, float& wetL, float& wetR) noexcept { process (&input, &wetL, &wetR, 1); }

    double sampleRate = 48000.0;
    Allpass diffusers[numDiffusers];
    DelayLine preDelayLine;
    int len[numLines] {};
    float gain[numLines] {};
    float preDelay = 0.0f;
    OnePole damp[numLines];
    OnePole outHp[2];
    OnePole outLp[2];
    // The modulators' phases. The taps' offsets are worked out a run of samples ahead (the
    // modulators do not depend on the signal), so these are the phases of the run's last sample.
    double lfoPhase[numLines] {};
    double lfoRate[numLines] {};
    bool libraryMath = false; // the C library's sine for the taps' modulators instead of fastSin

    static constexpr int modulationRun = 64;

    // The eight feedback lines, side by side in one buffer of `lineStride` floats each. Line i is a
    // ring of lineMask[i] + 1 samples (a power of two of at least len + 68); all of them advance
    // together, so one counter gives every write index (counter AND mask).
    std::vector<float> lineBuffer;
    int lineStride = 0;
    int lineMask[numLines] {};
    int lineCounter = 0;

private:
    // Advances the modulators over the next run and stores each sample's tap offsets.
    void modulate() noexcept;

    double lfoStep[numLines] {}; // lfoRate · 2·pi / sampleRate, the phase advance per sample
    // Line by line, so that a vector of sines holds neighbouring samples of one modulator.
    alignas (64) double runPhase[numLines][modulationRun] {};
    alignas (64) double runSine[numLines][modulationRun] {};
    alignas (64) float runOffset[modulationRun][numLines] {}; // len + 4 + 2·sin(phase) per sample
    int runPosition = modulationRun; // the next sample's row in runOffset

    // The line lengths and diffuser delays at 48 kHz; other rates scale them.
    static constexpr int base[numLines] { 1117, 1307, 1523, 1789, 2053, 2297, 2593, 2927 };
    static constexpr int diffuserBase[numDiffusers] { 142, 107, 379, 277 };
};
} // namespace kivohall
