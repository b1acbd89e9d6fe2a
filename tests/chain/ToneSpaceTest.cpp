// The tone section (compressor, de-esser, EQ, saturation) and the space section (width, unison).
#include "ChainTestHelpers.h"

#include <gtest/gtest.h>

#include <complex>

using namespace chaintest;
using kivohall::Chain;

TEST (ChainTone, KneeCurve)
{
    // slope 1/3 (ratio 1.5): no reduction below the knee, k·(o+3)²/12 inside it, k·o above.
    const float k = 1.0f / 3.0f;
    struct Case { float overshoot, reduction; };
    const Case cases[] = { { -10.0f, 0.0f }, { -3.0f, 0.0f }, { 0.0f, 0.25f }, { 1.5f, 0.5625f },
                           { 3.0f, 1.0f },   { 3.5f, 3.5f / 3.0f }, { 12.0f, 4.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (Chain::kneeReduction (c.overshoot, k), c.reduction, 1e-6) << c.overshoot;
}

TEST (ChainTone, CompressorSettlesInTheKneeAtMinusTenDb)
{
    // At fs/4 a sine whose phase is advanced by the high-pass's lag comes out of it with the same
    // magnitude on every sample, so the detector sees a steady level.
    const double fs = 48000.0;
    const double w0 = 2.0 * pi * 90.0 / fs, cw = std::cos (w0), alpha = std::sin (w0) / 1.414;
    const std::complex<double> z (0.0, -1.0); // e^{-j·pi/2}
    const auto h = ((1.0 + cw) / 2.0 * (1.0 + z * z) - (1.0 + cw) * z) / ((1.0 + alpha) - 2.0 * cw * z + (1.0 - alpha) * z * z);
    const double target = std::pow (10.0, -10.0 / 20.0);
    const double inputAmp = target / (std::abs (h) * std::sqrt (0.5));

    auto chain = makeChain (fs, [] (kivohall::Settings& s) { s.comp = 0.0f; toneOnly (s); });
    Stereo io ((size_t) fs);
    for (size_t i = 0; i < io.left.size(); ++i)
        io.left[i] = io.right[i] = (float) (inputAmp * std::sin (pi / 2.0 * (double) i + pi / 4.0 - std::arg (h)));
    run (*chain, io);
    EXPECT_NEAR (chain->compEnv, 0.25f, 0.005f); // o = 0, k = 1/3: 0.25 dB
}

TEST (ChainTone, MakeUpGainAndEqualiserAtLowLevel)
{
    // At -40 dBFS nothing is compressed and the de-esser rests: the gain is make-up × fixed EQ ×
    // small-signal saturator gain, computed from the cookbook formulas: 1.268 at 1 kHz for comp 0.
    // Comp 1 raises the make-up from 1.5 dB to 10.8 dB (× 2.9174).
    const double fs = 48000.0;
    const auto gainAt = [fs] (float comp)
    {
        auto chain = makeChain (fs, [comp] (kivohall::Settings& s) { s.comp = comp; s.air = 0.0f; s.drive = 0.0f; toneOnly (s); });
        auto io = sine (1000.0, 0.01, fs, (size_t) fs);
        run (*chain, io);
        return amplitude (io.left, 24000, 48000) / 0.01;
    };
    const double g0 = gainAt (0.0f);
    EXPECT_NEAR (g0, 1.2683, 0.004);
    EXPECT_NEAR (gainAt (1.0f) / g0, 2.9174, 0.005);
}

TEST (ChainTone, DeEsserTurnsDownSevenKilohertzOnly)
{
    // Expected gains without de-essing (cookbook formulas, comp 0, air 0, drive 0): 1.2683 at 1 kHz,
    // 1.3675 at 7 kHz. The 7 kHz tone sits in the band: both envelopes meet, h ≈ 0.4^0.7 ≈ 0.53.
    const double fs = 48000.0;
    const auto relativeGain = [fs] (double frequency, double withoutDeEsser)
    {
        auto chain = makeChain (fs, [] (kivohall::Settings& s) { s.comp = 0.0f; s.air = 0.0f; s.drive = 0.0f; toneOnly (s); });
        auto io = sine (frequency, 0.01, fs, (size_t) fs);
        run (*chain, io);
        return amplitude (io.left, 24000, 48000) / 0.01 / withoutDeEsser;
    };
    EXPECT_NEAR (relativeGain (1000.0, 1.2683), 1.0, 0.005);
    const double sibilance = relativeGain (7000.0, 1.3675);
    EXPECT_GT (sibilance, 0.50);
    EXPECT_LT (sibilance, 0.57);
}

TEST (ChainTone, SaturatorMapping)
{
    struct Case { float drive, in, out; };
    const Case cases[] = {
        { 0.0f, 0.5f, 0.5f },     { 0.0f, 1.0f, 0.8240f },  { 0.0f, -1.0f, -0.8240f },
        { 1.0f, 0.5f, 0.4605f },  { 1.0f, 1.0f, 0.4663f },  { 1.0f, -1.0f, -0.5472f }, { 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Chain::Saturator::forDrive (c.drive) (c.in), c.out, 1e-4) << c.drive << " " << c.in;

    const auto hot = Chain::Saturator::forDrive (1.0f);
    EXPECT_NEAR (hot (1.0e-4f) / 1.0e-4f, 2.5177, 2e-3); // small-signal gain G·n·(1 - tanh²β)
}

TEST (ChainTone, SilenceStaysSilentAndToneOffIsTheHighPass)
{
    auto quiet = makeChain (48000.0);
    Stereo io (48000);
    run (*quiet, io);
    for (size_t i = 0; i < io.left.size(); ++i)
        ASSERT_EQ (io.left[i], 0.0f) << i;
    EXPECT_EQ (quiet->compEnv, 0.0f);

    // Tone off: a 1 kHz tone passes the 90 Hz high-pass unchanged, a 40 Hz tone loses about 14 dB.
    const auto gainAt = [] (double f)
    {
        auto chain = makeChain (48000.0, [] (kivohall::Settings& s) { s.toneOn = false; toneOnly (s); });
        auto io2 = sine (f, 0.3, 48000.0, 96000);
        run (*chain, io2);
        return amplitude (io2.left, 48000, 96000) / 0.3;
    };
    EXPECT_NEAR (gainAt (1000.0), 1.0, 0.01);
    EXPECT_NEAR (gainAt (40.0), 0.19, 0.01); // |H| of the 90 Hz high-pass at 40 Hz: 0.1908
}

TEST (ChainTone, LowSampleRatesStayStable)
{
    // Below 14 kHz the 7 kHz de-esser band (and below 22 kHz the 11 kHz air shelf) would sit at or
    // above half the rate, where the design is unstable.
    for (const double rate : { 8000.0, 11025.0, 16000.0 })
    {
        auto chain = makeChain (rate);
        auto io = sine (440.0, 0.4, rate, (size_t) rate * 2);
        for (size_t i = 0; i < io.left.size(); i += 97)
            io.left[i] += 0.3f;
        run (*chain, io);
        float tail = 0.0f;
        for (size_t i = io.left.size() / 2; i < io.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (io.left[i]) && std::isfinite (io.right[i])) << rate << " " << i;
            tail = std::max (tail, std::abs (io.left[i]));
        }
        EXPECT_GT (tail, 0.05f) << rate; // still sound, not silence
        EXPECT_TRUE (std::isfinite (chain->deEnv[0])) << rate;
    }
}

namespace
{
// Response of the chain to a half-scale impulse on both inputs (below the limiter's ceiling).
Stereo impulseResponse (const std::function<void (kivohall::Settings&)>& edit, size_t n = 4000)
{
    auto chain = makeChain (48000.0, edit);
    Stereo io (n);
    io.left[0] = io.right[0] = 0.5f;
    run (*chain, io);
    return io;
}
} // namespace

TEST (ChainSpace, WidthTapsSeventeenAndTwentyFourMilliseconds)
{
    const int latency = 48;
    const auto io = impulseResponse ([] (kivohall::Settings& s)
                                     { s.toneOn = false; s.echoOn = s.verbOn = false; s.width = 1.0f; });
    // Starting phases: tap A 17 ms (sample 817), tap B 24 + 1.5·sin(1) ms (sample 1213). The
    // high-passed impulse starts at 0.9917 of its height.
    EXPECT_NEAR (pairSum (io.left, 817 + latency), 0.5f * 0.55f * 0.9917f, 0.005f);
    EXPECT_NEAR (pairSum (io.right, 1213 + latency), 0.5f * 0.55f * 0.9917f, 0.005f);
    EXPECT_NEAR (pairSum (io.left, 1213 + latency), 0.0f, 1e-3f);
    EXPECT_NEAR (pairSum (io.right, 817 + latency), 0.0f, 1e-3f);

    const auto none = impulseResponse ([] (kivohall::Settings& s) { s.toneOn = false; s.echoOn = s.verbOn = false; s.width = 0.0f; });
    const auto off = impulseResponse ([] (kivohall::Settings& s)
                                      { s.toneOn = false; s.echoOn = s.verbOn = false; s.width = 1.0f; s.unison = true; s.spaceOn = false; });
    for (size_t i = 600; i < none.left.size(); ++i)
    {
        ASSERT_NEAR (none.left[i], 0.0f, 1e-4f) << i;
        ASSERT_NEAR (off.right[i], 0.0f, 1e-4f) << i;
    }
}

TEST (ChainSpace, UnisonVoicesPannedAtHalfLevel)
{
    const int latency = 48;
    const auto io = impulseResponse ([] (kivohall::Settings& s)
                                     { s.toneOn = false; s.echoOn = s.verbOn = false; s.width = 0.0f; s.unison = true; });
    // Voice delays at their start phases (samples): 677, 1137, 1087, 1223.
    struct Tap { int at; float left, right; };
    const Tap taps[] = { { 677, 0.5f, 0.0f }, { 1137, 0.0f, 0.5f }, { 1087, 0.462f, 0.1915f }, { 1223, 0.1915f, 0.462f } };
    for (const auto& t : taps)
    {
        EXPECT_NEAR (pairSum (io.left, t.at + latency, 2), 0.5f * t.left * 0.9917f, 0.005f) << t.at;
        EXPECT_NEAR (pairSum (io.right, t.at + latency, 2), 0.5f * t.right * 0.9917f, 0.005f) << t.at;
    }
}
