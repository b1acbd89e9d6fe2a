// The echo (tempo sync, clamps, glide) and the verb section (line lengths, decay, ducking, shimmer).
#include "ChainTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace chaintest;

TEST (ChainEcho, TargetTimes)
{
    struct Case { bool sync; int division; float freeMs; double bpm; double sampleRate; float samples; };
    const Case cases[] = {
        { true, 1, 350.0f, 120.0, 48000.0, 18000.0f },  // 1/8 dotted at 120: 0.375 s
        { true, 1, 350.0f, 128.0, 48000.0, 16875.0f },  // host tempo 128: 0.3515625 s
        { true, 4, 350.0f, 40.0, 48000.0, 96000.0f },   // 1/2 at 40: 3 s, held at 2 s
        { true, 2, 350.0f, 20.0, 48000.0, 24000.0f },   // 20 BPM is out of range: 120 BPM
        { true, 2, 350.0f, 0.0, 48000.0, 24000.0f },    // a reported 0 as well
        { true, 2, 350.0f, 310.0, 48000.0, 24000.0f },  // and above 300
        { true, 0, 350.0f, 300.0, 48000.0, 4800.0f },   // 1/8 at 300: 0.1 s
        { true, 9, 350.0f, 120.0, 48000.0, 48000.0f },  // division clamped to 1/2
        { false, 1, 20.0f, 120.0, 48000.0, 960.0f },    // free 20 ms: the lower clamp exactly
        { false, 1, 1500.0f, 120.0, 48000.0, 72000.0f },
        { false, 1, 5.0f, 120.0, 48000.0, 960.0f },     // below 20 ms: held at 20 ms
        { false, 1, 350.0f, 120.0, 44100.0, 15435.0f },
    };
    for (const auto& c : cases)
    {
        auto chain = makeChain (c.sampleRate, [&c] (kivohall::Settings& s)
                                { s.delaySync = c.sync; s.delayDiv = c.division; s.delayMs = c.freeMs; });
        EXPECT_FLOAT_EQ (chain->echoTargetSamples (c.bpm), c.samples) << c.sync << " " << c.division << " " << c.bpm;
    }
}

TEST (ChainEcho, PingPongFromTheFirstBlockWithoutGlide)
{
    // 1/4 at 120 BPM: 24000 samples. Left repeat at d, right at 2d, left again at 3d (× 0.42 and
    // filtered once more). Without the snap to the target after a reset, the first repeats would
    // glide in from the 20 ms minimum.
    const int latency = 48, d = 24000;
    auto chain = makeChain (48000.0, [] (kivohall::Settings& s)
                            { s.toneOn = false; s.spaceOn = s.verbOn = false; s.delay = 1.0f; s.delayDiv = 2; });
    Stereo io (80000);
    io.left[0] = io.right[0] = 1.0f;
    run (*chain, io, 512, 120.0);

    EXPECT_EQ (argMaxAbs (io.left, 2000, 36000), d + latency);
    EXPECT_NEAR (argMaxAbs (io.right, 36000, 60000), 2 * d + latency, 3);
    EXPECT_NEAR (argMaxAbs (io.left, 60000, 80000), 3 * d + latency, 5);
    for (size_t i = 2000; i < (size_t) (d + latency); ++i)
        ASSERT_NEAR (io.left[i], 0.0f, 1e-5f) << i;

    // The third pass is 0.42 of the second, filtered once more; a first-order pair never gains.
    const float second = std::abs (io.right[(size_t) argMaxAbs (io.right, 36000, 60000)]);
    const float third = std::abs (io.left[(size_t) argMaxAbs (io.left, 60000, 80000)]);
    EXPECT_LT (third, 0.42f * second);
    EXPECT_GT (third, 0.2f * second);
}

TEST (ChainEcho, TimeChangeGlidesWithA150MillisecondConstant)
{
    auto chain = makeChain (48000.0, [] (kivohall::Settings& s) { s.delaySync = false; s.delayMs = 100.0f; });
    Stereo io (512);
    chain->process (io.left.data(), io.right.data(), 512, 120.0);
    EXPECT_FLOAT_EQ (chain->sDelayTime, 4800.0f);

    chain->settings.delayMs = 200.0f;
    Stereo longer (7200); // 150 ms
    run (*chain, longer);
    // 63 % of the way after one time constant.
    EXPECT_NEAR ((chain->sDelayTime - 4800.0f) / 4800.0f, 1.0 - std::exp (-1.0), 0.003);
}

TEST (ChainReverb, LineLengthsAndDecayGains)
{
    kivohall::Reverb reverb;
    reverb.prepare (44100.0);
    const int lengths441[] = { 1026, 1201, 1399, 1644, 1886, 2110, 2382, 2689 };
    const int diffusers441[] = { 130, 98, 348, 254 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reverb.len[i], lengths441[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (reverb.diffusers[i].delay, diffusers441[i]) << i;

    reverb.prepare (48000.0);
    const int lengths48[] = { 1117, 1307, 1523, 1789, 2053, 2297, 2593, 2927 };
    const int diffusers48[] = { 142, 107, 379, 277 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reverb.len[i], lengths48[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (reverb.diffusers[i].delay, diffusers48[i]) << i;

    // 10^(-3·len / (T·fs)) from the 48 kHz lengths.
    const float decay28[] = { 0.944206f, 0.935031f, 0.924708f, 0.912151f, 0.899858f, 0.888644f, 0.875227f, 0.860330f };
    const float decay05[] = { 0.725062f, 0.686475f, 0.645097f, 0.597551f, 0.553828f, 0.516268f, 0.474106f, 0.430651f };
    reverb.setDecay (2.8f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (reverb.gain[i], decay28[i], 2e-6) << i;
    reverb.setDecay (0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (reverb.gain[i], decay05[i], 2e-6) << i;
}

TEST (ChainReverb, ImpulseArrivesAfterPreDelayAndShortestLine)
{
    // The pre-delay read sits 1680 samples behind the advanced write index (1679 samples of delay),
    // the output taps len + 4 behind theirs (len + 3); the allpass diffusers pass their input at once
    // (scaled by -g), so they add no minimum delay: the first output is at 1679 + 1117 + 3.
    kivohall::Reverb reverb;
    reverb.prepare (48000.0);
    const int first = 1679 + 1117 + 3;
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n <= first; ++n)
    {
        reverb.tick (n == 0 ? 1.0f : 0.0f, l, r);
        if (n < first)
        {
            ASSERT_EQ (l, 0.0f) << n;
            ASSERT_EQ (r, 0.0f) << n;
        }
    }
    EXPECT_NE (l, 0.0f);
}

TEST (ChainVerb, DuckingFollowsTheVoiceAndReleasesIn220Milliseconds)
{
    auto chain = makeChain (48000.0, [] (kivohall::Settings& s) { s.toneOn = false; });
    auto io = sine (1000.0, 0.5, 48000.0, 24000);
    run (*chain, io);
    const float loud = chain->duckEnv;
    EXPECT_GT (loud, 1.0f / 6.0f); // the return is halved

    Stereo silence (10560); // 220 ms
    run (*chain, silence);
    EXPECT_NEAR (chain->duckEnv / loud, std::exp (-1.0), 0.01);
}

TEST (ChainVerb, LoudVoiceHalvesTheReturn)
{
    // A reverb tail is primed, its send closed, and then heard (A) over silence and (B) under a loud
    // voice; (C) is the same loud voice without a tail. Nothing new enters the reverb, so B - C is the
    // ducked tail, which should be half of A once the voice envelope is above 1/6.
    const int fs = 48000;
    const auto render = [fs] (bool prime, bool loud)
    {
        auto chain = makeChain (fs, [prime] (kivohall::Settings& s)
                                { s.toneOn = false; s.spaceOn = s.echoOn = false; s.shimmer = 0.0f; s.reverb = prime ? 1.0f : 0.0f; });
        auto burst = sine (1000.0, prime ? 0.02 : 0.0, fs, (size_t) fs / 5);
        run (*chain, burst);
        chain->settings.reverb = 0.0f;
        Stereo settle ((size_t) fs);
        run (*chain, settle);
        auto voice = sine (1000.0, loud ? 0.5 : 0.0, fs, (size_t) fs / 2);
        run (*chain, voice);
        return voice.left;
    };
    const auto a = render (true, false), b = render (true, true), c = render (false, true);

    double cross = 0.0, energy = 0.0;
    for (size_t i = 2400; i < a.size(); ++i) // from 50 ms on
    {
        cross += ((double) b[i] - c[i]) * a[i];
        energy += (double) a[i] * a[i];
    }
    ASSERT_GT (energy, 1e-6);
    EXPECT_NEAR (cross / energy, 0.5, 0.01);
}

TEST (ChainVerb, ShimmerAloneIsAnOctaveUp)
{
    // reverb 0, shimmer 1: only the octave-up grains enter the reverb, so a 440 Hz voice leaves a
    // tail at 880 Hz. Without shimmer nothing enters the reverb.
    const auto render = [] (float shimmer)
    {
        auto chain = makeChain (48000.0, [shimmer] (kivohall::Settings& s)
                                { s.toneOn = false; s.spaceOn = s.echoOn = false; s.reverb = 0.0f; s.shimmer = shimmer; });
        auto io = sine (440.0, 0.3, 48000.0, 48000);
        run (*chain, io);
        return io.left;
    };
    const auto energyAt = [] (const std::vector<float>& x, double f)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
        {
            re += x[i] * std::cos (2.0 * pi * f * (double) i / 48000.0);
            im += x[i] * std::sin (2.0 * pi * f * (double) i / 48000.0);
        }
        return re * re + im * im;
    };
    const auto shimmered = render (1.0f), plain = render (0.0f);
    EXPECT_GT (energyAt (shimmered, 880.0), 1.0e4 * energyAt (plain, 880.0));
    EXPECT_GT (energyAt (shimmered, 880.0), 100.0 * energyAt (shimmered, 660.0));
    EXPECT_GT (energyAt (shimmered, 880.0), 100.0 * energyAt (shimmered, 1320.0));
}

TEST (ChainFastMath, MatchesTheCorrectlyRoundedLibraryPath)
{
    // The fast sine, tanh, logarithm and powers against the C library's double-precision results
    // rounded to float, over a voice-like signal with every section busy.
    const auto render = [] (bool libraryMath)
    {
        auto chain = std::make_unique<kivohall::Chain>();
        chain->settings.unison = true;
        chain->settings.shimmer = 1.0f;
        chain->settings.lowCut = 120.0f;
        chain->useLibraryMath (libraryMath);
        chain->prepare (44100.0);
        Stereo io (88200);
        for (size_t i = 0; i < io.left.size(); ++i)
        {
            const double t = (double) i / 44100.0;
            io.left[i] = (float) (0.3 * std::sin (2.0 * pi * 180.0 * t) * std::sin (2.0 * pi * 1.5 * t));
            io.right[i] = (float) (0.2 * std::sin (2.0 * pi * 3100.0 * t));
        }
        run (*chain, io, 256, 128.0);
        return io;
    };
    const auto fast = render (false), reference = render (true);
    float worst = 0.0f;
    for (size_t i = 0; i < fast.left.size(); ++i)
        worst = std::max ({ worst, std::abs (fast.left[i] - reference.left[i]), std::abs (fast.right[i] - reference.right[i]) });
    EXPECT_LE (worst, 1e-6f);

    for (const double x : { 0.0, 0.5, 1.0, 2.0, 3.14159, 4.7, 6.2831854820251465, 7.2831854820251465 })
        EXPECT_NEAR (kivohall::fastSin (x), std::sin (x), 2e-16) << x;
    for (const double x : { -30.0, -2.5, -1e-3, 0.0, 0.7, 5.0, 40.0 })
        EXPECT_NEAR (kivohall::fastExp (x) / std::exp (x), 1.0, 1e-14) << x;
    for (const double x : { 1e-12, 1e-6, 0.3, 1.0, 1.4142, 7.0, 1e5 })
        EXPECT_NEAR (kivohall::fastLog (x), std::log (x), 1e-14 * std::max (1.0, std::abs (std::log (x)))) << x;
    for (const float x : { -25.0f, -3.0f, -0.4f, -1e-6f, 0.0f, 2e-4f, 0.9f, 6.0f })
        EXPECT_EQ (kivohall::fastTanh (x), (float) std::tanh ((double) x)) << x;
}

TEST (ChainTail, CoversTheMeasuredDecayTo90dB)
{
    // A quarter second of a full-scale 1 kHz tone (within the echo's band), then silence: the reported
    // tail must reach past the last sample above -90 dBFS, without being many times longer.
    struct Case { const char* name; std::function<void (kivohall::Settings&)> edit; double bpm; };
    const Case cases[] = {
        { "defaults", [] (kivohall::Settings&) {}, 100.0 },
        // The library's "Shimmer Wash", which a 6 s tail cut off at -70 dBFS.
        { "Shimmer Wash", [] (kivohall::Settings& s)
          { s = { 0.40f, 0.15f, 0.80f, 1.00f, 0.30f, 4, 0.85f, 6.0f, -0.5f, 0.80f, true, 350.0f, 100.0f, 80.0f, 20000.0f, 1.0f, false, true, true, true, true }; },
          100.0 },
        { "long free echo, no verb", [] (kivohall::Settings& s) { s.delaySync = false; s.delayMs = 1500.0f; s.delay = 1.0f; s.verbOn = false; }, 100.0 },
        { "slow host tempo", [] (kivohall::Settings& s) { s.delayDiv = 3; s.delay = 0.6f; }, 45.0 },
        { "verb only, longest decay", [] (kivohall::Settings& s) { s.echoOn = false; s.decay = 6.0f; s.reverb = 1.0f; }, 100.0 },
        { "echo and verb off", [] (kivohall::Settings& s) { s.echoOn = s.verbOn = false; }, 100.0 },
    };
    constexpr double rate = 48000.0;
    const float threshold = std::pow (10.0f, -90.0f / 20.0f);
    for (const auto& c : cases)
    {
        auto chain = makeChain (rate, c.edit);
        const double predicted = kivohall::Chain::tailSeconds (chain->settings, c.bpm);
        const size_t noise = (size_t) (0.25 * rate);
        Stereo io (noise + (size_t) ((predicted + 3.0) * rate));
        for (size_t i = 0; i < noise; ++i)
            io.left[i] = io.right[i] = (float) std::sin (2.0 * pi * 1000.0 * (double) i / rate);
        run (*chain, io, 512, c.bpm);

        size_t last = noise;
        for (size_t i = noise; i < io.left.size(); ++i)
            if (std::abs (io.left[i]) > threshold || std::abs (io.right[i]) > threshold)
                last = i;
        const double measured = (double) (last + 1 - noise - (size_t) chain->latencySamples()) / rate;
        EXPECT_LT (last + 1, io.left.size()) << c.name << ": still above -90 dBFS at the end";
        EXPECT_GE (predicted, measured) << c.name;
        EXPECT_LE (predicted, 2.0 * measured + 0.25) << c.name << ": measured " << measured << " s";
        std::printf ("%-26s measured %6.2f s, reported %6.2f s\n", c.name, measured, predicted);
    }
}
