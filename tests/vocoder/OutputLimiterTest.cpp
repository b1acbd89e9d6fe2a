// The look-ahead output limiter: latency, ceiling, look-ahead, recovery, and the scan of its ring
// against a plain one-after-the-other reference.
#include "shared/dsp/OutputLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr float ceiling = 0.96605086f;

struct Stereo
{
    float left, right;
};

Stereo push (OutputLimiter& l, float x)
{
    Stereo out {};
    l.process (x, -x, out.left, out.right);
    return out;
}
} // namespace

TEST (OutputLimiter, QuietSignalsPassUnchangedAfterTheLookAhead)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    for (const auto c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 }, Case { 1000.0, 1 } })
    {
        OutputLimiter l;
        l.prepare (c.rate);
        EXPECT_EQ (l.lookahead, c.lookahead);
        std::vector<float> in (500), out;
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.9f * (float) std::sin (0.01 * (double) (i * i));
        for (const float x : in)
        {
            const auto o = push (l, x);
            EXPECT_EQ (o.right, -o.left);
            out.push_back (o.left);
        }
        for (int i = 0; i < c.lookahead; ++i)
            EXPECT_EQ (out[(size_t) i], 0.0f);
        for (size_t i = (size_t) c.lookahead; i < in.size(); ++i)
            ASSERT_EQ (out[i], in[i - (size_t) c.lookahead]) << c.rate << " " << i;
    }
}

TEST (OutputLimiter, LoudSignalStaysUnderTheCeilingAndTheOnsetIsCaughtAhead)
{
    OutputLimiter l;
    l.prepare (48000.0);
    // Silence, then a full-scale square raised by 12 dB (×3.98).
    std::vector<float> out;
    for (int i = 0; i < 100; ++i)
        out.push_back (push (l, 0.0f).left);
    for (int i = 0; i < 48000; ++i)
        out.push_back (push (l, ((i / 55) % 2 == 0 ? 1.0f : -1.0f) * 3.981072f).left);

    float peak = 0.0f;
    for (const float x : out)
        peak = std::max (peak, std::abs (x));
    EXPECT_LE (peak, ceiling);
    // The first loud sample leaves the delay 48 samples after it went in, already turned down.
    EXPECT_GT (out[148], 0.0f);
    EXPECT_LE (out[148], ceiling);
    EXPECT_GT (std::abs (out.back()), 0.95f); // in steady state the square sits at the ceiling
}

TEST (OutputLimiter, GainRecoversWithAHundredMillisecondTimeConstant)
{
    const double rate = 48000.0;
    OutputLimiter l;
    l.prepare (rate);
    for (int i = 0; i < 10; ++i)
        push (l, 0.1f);
    push (l, 2.0f); // one peak, then a quiet steady signal
    for (int i = 0; i < 2 * l.ringLen; ++i)
        push (l, 0.1f);

    // The peak has left both rings: from here on the gain follows g += (1 - g)·c.
    const float g0 = l.currentGain;
    ASSERT_LT (g0, 0.6f);
    const int n = (int) (0.1 * rate);
    for (int i = 0; i < n; ++i)
        push (l, 0.1f);
    const double expected = 1.0 - (1.0 - g0) * std::exp (-1.0);
    EXPECT_NEAR (l.currentGain, expected, 1e-3);
    const float next = push (l, 0.1f).left;
    EXPECT_NEAR (next, 0.1f * l.currentGain, 1e-6f);
}

TEST (OutputLimiter, OutOfRangeSamplesAreClampedAfterTheLimiter)
{
    // A single enormous sample: the limiter's gain handles it, and nothing beyond the ceiling ever
    // comes out.
    OutputLimiter l;
    l.prepare (44100.0);
    float peak = 0.0f;
    for (int i = 0; i < 1000; ++i)
        peak = std::max (peak, std::abs (push (l, i == 10 ? 1.0e30f : 0.5f).left));
    EXPECT_LE (peak, ceiling);
}

namespace
{
// The limiter as written, with the minimum and sum taken one entry after the other and the final
// clamp to ±limit.
struct Reference
{
    int len, pos = 0;
    float coef, limit, gain = 1.0f;
    std::vector<float> dl, dr, targets, minima;
    Reference (double rate, float finalLimit)
        : len (std::max (1, (int) std::round (0.001 * rate)) + 1),
          coef (1.0f - std::exp (-1.0f / (0.1f * (float) rate))),
          limit (finalLimit),
          dl ((size_t) len, 0.0f), dr ((size_t) len, 0.0f), targets ((size_t) len, 1.0f), minima ((size_t) len, 1.0f)
    {
    }
    Stereo process (float l, float r)
    {
        dl[(size_t) pos] = l;
        dr[(size_t) pos] = r;
        const float peak = std::max (std::abs (l), std::abs (r));
        targets[(size_t) pos] = peak > ceiling ? ceiling / peak : 1.0f;
        float m = 1.0f;
        for (float t : targets)
            m = std::min (m, t);
        minima[(size_t) pos] = m;
        float sum = 0.0f;
        for (float v : minima)
            sum += v;
        gain = std::min (gain + (1.0f - gain) * coef, sum / (float) len);
        pos = (pos + 1) % len;
        return { std::clamp (dl[(size_t) pos] * gain, -limit, limit), std::clamp (dr[(size_t) pos] * gain, -limit, limit) };
    }
};
} // namespace

TEST (OutputLimiter, TheCeilingHoldsExactlyAndOnlySamplesAboveItChange)
{
    // Hot squares and bursts: the averaged gain alone lets some peaks a few millionths past the
    // ceiling (the reference clamped at ±1 shows them), most at high rates where the ring is long.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        OutputLimiter l;
        l.prepare (rate);
        Reference unclamped (rate, 1.0f);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> u (-4.0f, 4.0f);
        int leaks = 0;
        float peak = 0.0f;
        const int n = (int) (0.25 * rate);
        for (int i = 0; i < n; ++i)
        {
            const int period = 20 + (i / 4000) % 7 * 13;
            const float square = (i / period) % 2 == 0 ? 3.981072f : -3.981072f;
            const float a = i % 20000 < 10000 ? square : u (rng), b = i % 3000 < 1500 ? -square : 0.5f * u (rng);
            Stereo out {};
            l.process (a, b, out.left, out.right);
            const auto before = unclamped.process (a, b);
            for (const auto& [now, old] : { std::pair { out.left, before.left }, std::pair { out.right, before.right } })
            {
                peak = std::max (peak, std::abs (now));
                if (std::abs (old) > ceiling)
                {
                    ++leaks;
                    ASSERT_EQ (now, std::copysign (ceiling, old)) << rate << " " << i;
                }
                else
                {
                    ASSERT_EQ (now, old) << rate << " " << i;
                }
            }
        }
        EXPECT_LE (peak, ceiling) << rate;
        EXPECT_GT (leaks, 0) << rate; // the case the final clamp exists for did occur
    }
}

TEST (OutputLimiter, RingScanMatchesAPlainReference)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 192000.0 })
    {
        OutputLimiter l;
        l.prepare (rate);
        Reference ref (rate, ceiling);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> u (-3.0f, 3.0f);
        double worst = 0.0;
        for (int i = 0; i < 50000; ++i)
        {
            const float a = u (rng) * (i % 5000 < 2500 ? 1.0f : 0.2f), b = u (rng);
            Stereo out {};
            l.process (a, b, out.left, out.right);
            const auto expected = ref.process (a, b);
            worst = std::max ({ worst, (double) std::abs (out.left - expected.left), (double) std::abs (out.right - expected.right) });
        }
        EXPECT_EQ (worst, 0.0) << rate;
    }
}
