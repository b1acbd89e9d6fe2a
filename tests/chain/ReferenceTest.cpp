// The chain against its plain sample-by-sample rendition (ReferenceChain.h): every section on,
// parameters moving between blocks, a signal that wakes the compressor, de-esser, ducker and
// limiter. The chain's passes and vector lanes keep every operation of every sample, so the two
// agree to the bit, with the fast functions and with the C library's.
#include "ChainTestHelpers.h"
#include "ReferenceChain.h"

#include <gtest/gtest.h>

#include <random>

using namespace chaintest;

namespace
{
// A buzzy voice with a slow swell, loud stretches, bursts of hiss and a few non-finite samples.
Stereo voiceLike (double fs, size_t n)
{
    Stereo s (n);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> hiss (-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / fs;
        const double swell = 0.5 + 0.5 * std::sin (2.0 * pi * 0.7 * t);
        double buzz = 0.0;
        for (int h = 1; h <= 6; ++h)
            buzz += std::sin (2.0 * pi * 165.0 * h * t + 0.3 * h) / h;
        const bool sibilant = std::fmod (t, 0.9) > 0.7;
        const double loud = std::fmod (t, 2.3) < 0.4 ? 3.0 : 1.0;
        s.left[i] = (float) (0.3 * loud * swell * buzz) + (sibilant ? 0.25f * hiss (rng) : 0.0f);
        s.right[i] = (float) (0.2 * loud * swell * std::sin (2.0 * pi * 233.0 * t)) + (sibilant ? 0.2f * hiss (rng) : 0.0f);
    }
    s.left[n / 3] = std::numeric_limits<float>::quiet_NaN();
    s.right[n / 2] = std::numeric_limits<float>::infinity();
    return s;
}

// The parameters of block `b`: every section on at first, then values moving every few blocks.
void settingsFor (int b, kivohall::Settings& s)
{
    s.unison = b % 40 < 30;
    s.shimmer = b % 50 < 25 ? 1.0f : 0.4f;
    s.drive = b % 30 < 10 ? 0.0f : (b % 30 < 20 ? 0.8f : 0.3f);
    s.comp = b % 60 < 30 ? 0.55f : 1.0f;
    s.air = b % 35 < 20 ? 0.65f : 1.0f;
    s.width = b % 45 < 25 ? 0.5f : 1.0f;
    s.delay = b % 70 < 50 ? 0.28f : 0.9f;
    s.delayDiv = (b / 60) % 5;
    s.delaySync = b % 200 < 150;
    s.delayMs = 230.0f;
    s.reverb = b % 80 < 40 ? 0.35f : 0.8f;
    s.decay = b % 90 < 60 ? 2.8f : 0.7f;
    s.output = b % 100 < 70 ? 0.0f : 6.0f;
    s.lowCut = b % 110 < 80 ? 120.0f : 20.0f;
    s.highCut = b % 120 < 90 ? 12000.0f : 20000.0f;
    s.mix = b % 65 < 45 ? 1.0f : 0.6f;
    s.toneOn = b % 150 < 120;
    s.spaceOn = b % 130 < 110;
    s.echoOn = b % 140 < 100;
    s.verbOn = b % 160 < 140;
}
} // namespace

TEST (ChainReference, PassesAndLanesMatchThePlainChainBitForBit)
{
    for (const bool library : { false, true })
    {
        SCOPED_TRACE (library ? "C library functions" : "fast functions");
        const double fs = 44100.0;
        const int blockSize = 173; // passes, modulator runs and blocks fall out of step
        kivohall::Chain chain;
        ReferenceChain reference (library);
        settingsFor (0, chain.settings);
        settingsFor (0, reference.settings);
        chain.useLibraryMath (library);
        chain.prepare (fs);
        reference.prepare (fs);

        auto a = voiceLike (fs, (size_t) (4 * fs)), b = a;
        const int n = (int) a.left.size();
        for (int start = 0, block = 0; start < n; start += blockSize, ++block)
        {
            settingsFor (block, chain.settings);
            settingsFor (block, reference.settings);
            const int count = std::min (blockSize, n - start);
            const double bpm = block < 300 ? 128.0 : 97.0;
            chain.process (a.left.data() + start, a.right.data() + start, count, bpm);
            reference.process (b.left.data() + start, b.right.data() + start, count, bpm);
        }

        int mismatches = 0, first = -1;
        for (int i = 0; i < n; ++i)
            if (a.left[(size_t) i] != b.left[(size_t) i] || a.right[(size_t) i] != b.right[(size_t) i])
                if (mismatches++ == 0)
                    first = i;
        EXPECT_EQ (mismatches, 0) << "first at sample " << first;
        EXPECT_GT (amplitude (a.left, 0, a.left.size()), 0.05); // the comparison is not between silences
    }
}
