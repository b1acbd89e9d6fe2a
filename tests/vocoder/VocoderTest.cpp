// The filter bank: band design, band-count switching, clarity, formant shift, the sibilance noise,
// and the lane-wise implementation against a plain band-by-band reference written from the formulas.
#include "vocoder/Vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Exercises Vocoder by feeding it sines and noise one sample at a time, then checking both the
// output and the state it exposes, such as coefficients, envelopes, fade gain and noise seed.
// Small helpers set up a prepared bank and recover a filter's frequency from its coefficients.
// ReferenceVocoder repeats the signal path in scalar form and is compared within a tolerance,
// while the span test compares two Vocoder objects bit for bit. Filters, envelopes, fade and seed
// all carry over between samples, so compared objects must receive the same inputs and parameter
// changes at the same sample. Random inputs come from fixed seeds, which makes each run
// repeatable.
constexpr double pi = 3.14159265358979323846;

// Centre frequency of a band-pass section, recovered from its coefficients:
// a2 = (1 - α)/(1 + α) gives α, and a1 = -2 cos(w0)/(1 + α) gives w0.
double sectionFrequency (const Vocoder::Biquad& s, double rate)
{
    // The mapping between a2 and α is its own inverse: α = 0.5 gives a2 = 1/3, and (1 - 1/3)/(1 +
    // 1/3) is 0.5 again.
    const double alpha = (1.0 - s.a2) / (1.0 + s.a2);
    const double cosw = -s.a1 * (1.0 + alpha) / 2.0;
    return std::acos (cosw) * rate / (2.0 * pi);
}

// A straightforward band-by-band vocoder: each band its own six sections, one after the other.
struct ReferenceVocoder
{
    // A second-order section in transposed direct form II, with coefficients already divided by
    // a0. The defaults pass the input through unchanged.
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double run (double x)
        {
            const double y = b0 * x + z1;
            // The old z2 is needed here, so z1 must be updated before z2.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    double rate = 48000;
    // A pending value of -1 means that no band switch is waiting; process() acts on anything from
    // 0 up.
    int numBands = 16, pending = -1;
    float fade = 1, fadeStep = 0, makeup = 18, lastFormant = 0;
    double q = 3, centre[32] {};
    float weight[32] {}, env[32] {};
    // Sections 0 and 1 of each band filter the voice, 2 and 3 the left carrier, 4 and 5 the right
    // carrier.
    Section stage[32][6];
    Section sib[2], noiseL[2], noiseR[2];
    float attack = 0, release = 0, hfAttack = 0, hfRelease = 0, amount = 0, hfEnv = 0;
    std::uint64_t seed = 1234;

    static Section bandPass (double f, double q, double fs)
    {
        const double w0 = 2 * pi * f / fs, alpha = std::sin (w0) / (2 * q), a0 = 1 + alpha;
        return { alpha / a0, 0, -alpha / a0, -2 * std::cos (w0) / a0, (1 - alpha) / a0 };
    }
    // One-pole smoothing coefficient for a time constant in milliseconds. At 48 kHz, 1 ms is 48
    // samples and gives 1 - exp(-1/48), about 0.0206. It reads rate, so rate has to be set first.
    float coef (float ms) const { return 1.0f - std::exp (-1.0f / (ms * 0.001f * (float) rate)); }

    void design()
    {
        // The shift is in semitones, so 12 doubles the carrier frequencies and 0 leaves them in
        // place.
        const double r = std::pow (2.0, lastFormant / 12.0);
        for (int i = 0; i < numBands; ++i)
        {
            // The carrier centre is capped at 0.45 of the sample rate, which keeps a shifted band
            // below the Nyquist frequency; the voice sections stay on the unshifted centre.
            const auto m = bandPass (centre[i], q, rate), c = bandPass (std::min (0.45 * rate, r * centre[i]), q, rate);
            for (int s = 0; s < 6; ++s)
            {
                // Assigning a freshly designed section would also zero its memory, so the running
                // state is saved and put back. A formant change therefore continues the signal
                // instead of restarting the filters.
                const auto keepZ1 = stage[i][s].z1, keepZ2 = stage[i][s].z2;
                stage[i][s] = s < 2 ? m : c;
                stage[i][s].z1 = keepZ1;
                stage[i][s].z2 = keepZ2;
            }
        }
    }
    void apply (int n)
    {
        numBands = n;
        // Neighbouring centres lie log2(75)/(n - 1) octaves apart, and Q follows from that
        // spacing. For 16 bands this is 0.415 octaves and Q = 3.116; for 4 bands the formula gives
        // about 0.57, which the clamp raises to 0.7. n must be at least 2, since n - 1 is a
        // divisor.
        q = std::clamp (0.9 / (2 * std::sinh (0.34657359027997264 * 6.22881869049588 / (n - 1))), 0.7, 12.0);
        for (int i = 0; i < n; ++i)
        {
            // Centres are spaced geometrically from 120 Hz to 120 × 75 = 9000 Hz, while the weight
            // below rises linearly from 1 to 2.5.
            centre[i] = 120 * std::pow (75.0, (double) i / (n - 1));
            weight[i] = (float) (1 + 1.5 * i / (n - 1));
        }
        // Relative to 16 bands, each doubling adds a factor of √2 and another 1.7 dB: 32 bands
        // give 18 × 1.4142 × 1.2162 = 30.96.
        makeup = std::sqrt (n * 0.0625f) * 18.0f * std::pow (10.0f, std::log2 (n * 0.0625f) * 1.7f / 20.0f);
        // Every band gets a new centre, so old filter memory and envelopes no longer fit and are
        // cleared across all 32 slots. The sibilance and noise filters do not depend on the band
        // count and keep running.
        for (auto& band : stage)
            for (auto& s : band)
                s.z1 = s.z2 = 0;
        for (auto& e : env)
            e = 0;
        // Must come last, because design() reads the centres and q set above. It also reapplies
        // the current formant shift to the new bank.
        design();
    }
    void prepare (double fs, float clarity)
    {
        rate = fs;
        fadeStep = 1.0f / (0.006f * (float) fs);
        // Needs the new rate, which the filter design reads.
        apply (numBands);
        // Higher clarity means faster envelopes: 0.6 gives an attack of 8 - 4.2 = 3.8 ms and a
        // release of 90 - 43.2 = 46.8 ms.
        attack = coef (8 - 7 * clarity);
        release = coef (90 - 72 * clarity);
        hfAttack = coef (0.5f);
        hfRelease = coef (10.0f);
        amount = clarity * 0.85f + 0.15f;
        const double w0 = 2 * pi * 5500 / fs, alpha = std::sin (w0) / 1.414, a0 = 1 + alpha, c = std::cos (w0);
        const Section hp { (1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0 };
        // Each path runs the same 5.5 kHz high-pass twice in series. Copying hp also resets the
        // filter memory.
        for (auto* s : { sib, noiseL, noiseR })
            s[0] = s[1] = hp;
    }
    float draw()
    {
        // The product may wrap at 64 bits without harm: 2^48 divides 2^64, so the remainder is the
        // same.
        seed = (seed * 0x5DEECE66DULL + 0xB) % (1ULL << 48);
        // The top 32 bits of the state are scaled by 2^-32. Rounding to float can turn the largest
        // values into exactly 1, so the minimum keeps v below 1 and the result within [-1, 1).
        const float v = std::min ((float) (std::uint32_t) (seed >> 16) * 2.3283064e-10f, 0.99999988f);
        return 2 * v - 1;
    }
    std::pair<float, float> process (float x, float cL, float cR, float gate)
    {
        if (pending >= 0)
        {
            fade -= fadeStep;
            if (fade <= 0)
            {
                fade = 0;
                // The bank is swapped only once the fade has reached zero. This sample is output
                // as silence, which hides the cleared filters, and the fade-in starts with the
                // next one.
                apply (pending);
                pending = -1;
            }
        }
        else if (fade < 1)
            fade = std::min (1.0f, fade + fadeStep);

        float sl = 0, sr = 0;
        for (int i = 0; i < numBands; ++i)
        {
            auto* s = stage[i];
            const float a = std::abs ((float) s[1].run ((float) s[0].run (x)));
            // The envelope moves a fraction of the remaining distance, using the attack when the
            // level is above it and the release otherwise. From 0 towards 0.5 with a coefficient
            // of 0.02, it steps to 0.01.
            env[i] += (a - env[i]) * (a > env[i] ? attack : release);
            const float l = (float) s[3].run ((float) s[2].run (cL));
            const float r = (float) s[5].run ((float) s[4].run (cR));
            sl += l * (env[i] * weight[i]);
            sr += r * (env[i] * weight[i]);
        }
        const float h = std::abs ((float) sib[1].run ((float) sib[0].run (x)));
        hfEnv += (h - hfEnv) * (h > hfEnv ? hfAttack : hfRelease);
        // Two draws are made per sample, left first, even when the gate is closed. The noise
        // sequence thus depends only on how many samples have been processed.
        const float dl = draw(), dr = draw();
        const float nl = (float) noiseL[1].run ((float) noiseL[0].run (dl));
        const float nr = (float) noiseR[1].run ((float) noiseR[0].run (dr));
        // Only the part of the envelope above 0.003 makes noise: 0.103 with an amount of 0.66
        // gives 0.1 × 0.66 × 2.5 = 0.165.
        const float hf = std::max (hfEnv - 0.003f, 0.0f) * amount * 2.5f;
        // The gate scales only the noise and the makeup gain only the bands, while the fade covers
        // both.
        return { fade * (makeup * sl + gate * hf * nl), fade * (makeup * sr + gate * hf * nr) };
    }
};

// The order matters: a request made after prepare() would stay pending until a fade-out had run,
// and the tests need the band count from the first sample.
void prepareWith (Vocoder& v, double rate, int bands)
{
    v.requestBands (bands); // before preparation: applies at once
    v.prepare (rate);
}
} // namespace

TEST (Vocoder, BandCentresQAndMakeupGain)
{
    struct Case
    {
        int bands;
        double q;
        float makeup;
    };
    // python3: q = 0.9 / (2 sinh(ln2/2 · log2(75) / (n - 1))), clamped to 0.7..12.
    for (const auto c : { Case { 4, 0.7, 6.0847468f }, Case { 16, 3.116050409333487, 18.0f },
                          Case { 32, 6.456870935001471, 30.959041f } })
    {
        Vocoder v;
    prepareWith (v, 48000.0, c.bands);
        EXPECT_NEAR (v.q, c.q, 1e-9) << c.bands;
        EXPECT_NEAR (v.makeupGain, c.makeup, 1e-4f) << c.bands;
        EXPECT_DOUBLE_EQ (v.centreFreq[0], 120.0);
        EXPECT_NEAR (v.centreFreq[(size_t) c.bands - 1], 9000.0, 1e-9);
        EXPECT_FLOAT_EQ (v.bandWeight[(size_t) c.bands - 1], 2.5f);
        // Recovering the frequency from the coefficients shows that the filters were really
        // designed for the listed centres.
        for (int i = 0; i < c.bands; ++i)
            EXPECT_NEAR (sectionFrequency (v.band (i).stages[0], 48000.0), v.centreFreq[(size_t) i], 1e-6) << i;
    }
    Vocoder four;
    prepareWith (four, 48000.0, 4);
    EXPECT_NEAR (four.centreFreq[1], 506.05959918104946, 1e-9);
    EXPECT_NEAR (four.centreFreq[2], 2134.1359826940375, 1e-9);
}

TEST (Vocoder, BandPassHasUnityGainAtItsCentre)
{
    // A sine at the centre comes out of one section at its own level (constant 0 dB peak gain).
    const double rate = 48000.0, f = 1000.0;
    auto s = Vocoder::bandPass (f, 6.46, rate);
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = s.process (std::sin (2.0 * pi * f * n / rate));
        // The first half second is skipped to let the filter settle. At 48 samples per period the
        // sampling points hit the crest of the sine, so the largest sample is the true amplitude.
        if (n > 24000)
            peak = std::max (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0, 1e-3);
}

TEST (Vocoder, FormantShiftMovesOnlyCarrierSectionsUpToTheCeiling)
{
    // At this rate the ceiling takes effect: the top band doubles from 9000 to 18000 Hz and is
    // held at 14400. At 48 kHz the ceiling would be 21600 Hz and never reached.
    const double rate = 32000.0;
    Vocoder v;
    prepareWith (v, rate, 32);
    for (int n = 0; n < 100; ++n)
        v.processSample (0.3f * (float) std::sin (n * 0.2), 0.1f, -0.1f, 1.0f);
    const double stateBefore = v.band (10).stages[0].z1;
    // Guards the comparison below, which would prove nothing if the state were still zero.
    ASSERT_NE (stateBefore, 0.0);

    v.setFormant (12.0f);
    EXPECT_EQ (v.band (10).stages[0].z1, stateBefore); // no state is cleared
    for (int i = 0; i < 32; ++i)
    {
        const double centre = v.centreFreq[(size_t) i];
        const auto b = v.band (i);
        EXPECT_NEAR (sectionFrequency (b.stages[0], rate), centre, 1e-6 * centre) << i;
        EXPECT_NEAR (sectionFrequency (b.stages[1], rate), centre, 1e-6 * centre) << i;
        const double expected = std::min (2.0 * centre, 14400.0); // 0.45 × 32 kHz
        for (int s = 2; s < 6; ++s)
            EXPECT_NEAR (sectionFrequency (b.stages[(size_t) s], rate), expected, 1e-6 * expected) << i;
    }
}

TEST (Vocoder, BandSwitchFadesThroughSilenceAndCanBeCancelled)
{
    const double rate = 48000.0;
    const int fadeSamples = 288; // 6 ms
    Vocoder v;
    prepareWith (v, rate, 32);
    int t = 0;
    const auto step = [&v, &t]
    {
        ++t;
        const float x = 0.5f * (float) std::sin (t * 0.05);
        return v.processSample (x, x, x, 0.0f);
    };
    for (int n = 0; n < 2000; ++n)
        step();

    v.requestBands (8);
    int silentAt = -1;
    // With a closed gate and a running sine, the first exact zero marks the end of the fade. The
    // few spare samples allow for rounding in the 288 accumulated float steps.
    for (int n = 1; n <= fadeSamples + 3 && silentAt < 0; ++n)
        if (step().left == 0.0f)
            silentAt = n;
    EXPECT_NEAR (silentAt, fadeSamples, 1);
    EXPECT_EQ (v.numBands, 8);
    EXPECT_EQ (v.pendingBands, -1);
    // After 286 of 288 steps the fade is still below 1; the four further samples carry it past the
    // end, where it must stop at exactly 1.
    for (int n = 0; n < fadeSamples - 2; ++n)
        step();
    EXPECT_LT (v.fadeGain, 1.0f);
    for (int n = 0; n < 4; ++n)
        step();
    EXPECT_EQ (v.fadeGain, 1.0f);

    // Back to 32 within the fade-out: cancelled, the bank is not rebuilt and the fade climbs back.
    Vocoder w;
    prepareWith (w, rate, 32);
    int n = 0;
    const auto tone = [&w, &n] { ++n; return w.processSample (0.5f * (float) std::sin (n * 0.05), 0.5f, 0.5f, 0.0f); };
    for (int i = 0; i < 2000; ++i)
        tone();
    w.requestBands (8);
    for (int i = 0; i < 100; ++i)
        tone();
    EXPECT_NEAR (w.fadeGain, 1.0f - 100.0f / fadeSamples, 1e-4f);
    // Asking for the band count already in use withdraws the pending switch.
    w.requestBands (32);
    EXPECT_EQ (w.pendingBands, -1);
    const float envBefore = w.band (3).env;
    ASSERT_GT (envBefore, 0.0f);
    tone();
    EXPECT_GT (w.band (3).env, 0.0f); // not cleared
    EXPECT_EQ (w.numBands, 32);
    // The fade resumes from 1 - 100/288. With the sample above this makes 99 steps up, one short
    // of full level, and three more complete it.
    for (int i = 0; i < 98; ++i)
        tone();
    EXPECT_LT (w.fadeGain, 1.0f);
    for (int i = 0; i < 3; ++i)
        tone();
    EXPECT_EQ (w.fadeGain, 1.0f);
}

TEST (Vocoder, BandRequestBeforeAndAfterPreparation)
{
    Vocoder v;
    v.requestBands (8);
    EXPECT_EQ (v.numBands, 8);
    EXPECT_EQ (v.pendingBands, -1);

    Vocoder fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (fresh.numBands, 16);
    fresh.requestBands (32);
    EXPECT_EQ (fresh.pendingBands, 32);
    // 300 samples outlast the 288-sample fade-out, so the switch has taken place by then.
    for (int n = 0; n < 300; ++n)
        fresh.processSample (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (fresh.numBands, 32);

    // A pending switch survives a new preparation.
    fresh.requestBands (4);
    fresh.prepare (44100.0);
    EXPECT_EQ (fresh.pendingBands, 4);
}

TEST (Vocoder, ClarityConstants)
{
    const double rate = 48000.0;
    const auto coefficient = [rate] (double ms) { return 1.0 - std::exp (-1.0 / (ms * 0.001 * rate)); };
    struct Case
    {
        float clarity;
        double attackMs, releaseMs;
        float amount;
    };
    for (const auto c : { Case { 0.6f, 3.8, 46.8, 0.66f }, Case { 0.0f, 8.0, 90.0, 0.15f }, Case { 1.0f, 1.0, 18.0, 1.0f } })
    {
        Vocoder v;
    prepareWith (v, rate, 16);
        v.setClarity (c.clarity);
        // 1 - exp(-x) in single precision is good to about one float step of 1.
        const double tolerance = 1.2e-7;
        EXPECT_NEAR (v.envAttack, coefficient (c.attackMs), tolerance) << c.clarity;
        EXPECT_NEAR (v.envRelease, coefficient (c.releaseMs), tolerance) << c.clarity;
        EXPECT_NEAR (v.hfAttack, coefficient (0.5), tolerance);
        EXPECT_NEAR (v.hfRelease, coefficient (10.0), tolerance);
        EXPECT_NEAR (v.sibilanceAmount, c.amount, 1e-6f) << c.clarity;
    }
}

TEST (Vocoder, NoiseNeedsANoteAndSibilance)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> hiss (-0.5f, 0.5f);

    // Loud hiss as the modulator, silent carrier: only noise can come out.
    Vocoder v;
    prepareWith (v, 48000.0, 16);
    float withoutNote = 0.0f, withNote = 0.0f;
    for (int n = 0; n < 4800; ++n)
        withoutNote = std::max (withoutNote, std::abs (v.processSample (hiss (rng), 0.0f, 0.0f, 0.0f).left));
    // The same instance continues with the gate open, so the only change is the gate.
    for (int n = 0; n < 4800; ++n)
        withNote = std::max (withNote, std::abs (v.processSample (hiss (rng), 0.0f, 0.0f, 1.0f).left));
    EXPECT_EQ (withoutNote, 0.0f);
    EXPECT_GT (withNote, 0.01f);

    // A voice whose high band stays below the 0.003 threshold adds no noise.
    Vocoder quiet;
    prepareWith (quiet, 48000.0, 16);
    for (int n = 0; n < 4800; ++n)
    {
        // The input peaks at 0.0005, well under the threshold, so the output has to be exactly
        // zero even with the gate open.
        const auto out = quiet.processSample (0.001f * hiss (rng), 0.0f, 0.0f, 1.0f);
        ASSERT_LT (quiet.hfEnv, 0.003f);
        ASSERT_EQ (out.left, 0.0f);
    }
}

TEST (Vocoder, NoiseSequenceIsFixedAndContinuesAcrossPreparations)
{
    // drand48 recurrence from 1234, python3: the seed after four draws.
    Vocoder v;
    prepareWith (v, 48000.0, 16);
    v.processSample (0, 0, 0, 0);
    v.processSample (0, 0, 0, 0);
    EXPECT_EQ (v.noiseSeed, 176183444966646ULL);
    v.prepare (44100.0);
    EXPECT_EQ (v.noiseSeed, 176183444966646ULL);
}

TEST (Vocoder, PublishedLevelsBeyondTheBandCountAreLeftAlone)
{
    Vocoder v;
    prepareWith (v, 48000.0, 32);
    for (int n = 0; n < 2000; ++n)
        v.processSample (0.5f * (float) std::sin (n * 0.7), 0.0f, 0.0f, 0.0f);
    v.publishLevels();
    EXPECT_EQ (v.numBandLevels.load(), 32);
    const float top = v.bandLevels[31].load();
    EXPECT_GT (top, 0.0f);
    EXPECT_FLOAT_EQ (v.bandLevels[5].load(), v.band (5).env * v.bandWeight[5]);

    // Switches at once, without a fade. Slot 31 keeps its earlier level afterwards, so a reader
    // must go by numBandLevels to know which entries are current.
    v.applyBands (8);
    v.publishLevels();
    EXPECT_EQ (v.numBandLevels.load(), 8);
    EXPECT_EQ (v.bandLevels[31].load(), top);
}

TEST (Vocoder, LaneWiseBankMatchesTheBandByBandReference)
{
    // Random voice and carrier, a band switch and formant and clarity changes along the way.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Vocoder v;
        v.prepare (rate);
        ReferenceVocoder ref;
        ref.prepare (rate, 0.6f);

        std::mt19937 rng (11);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        double worst = 0.0;
        for (int n = 0; n < 20000; ++n)
        {
            if (n == 100)
            {
                v.requestBands (32);
                ref.pending = 32;
            }
            if (n == 5000)
            {
                v.setFormant (7.0f);
                ref.lastFormant = 7.0f;
                ref.design();
            }
            if (n == 9000)
            {
                v.requestBands (12);
                ref.pending = 12;
            }
            if (n == 12000)
            {
                v.setClarity (1.0f);
                // These are the values for clarity 1: 8 - 7 = 1 ms, 90 - 72 = 18 ms and 0.85 +
                // 0.15 = 1.
                ref.attack = ref.coef (1.0f);
                ref.release = ref.coef (18.0f);
                ref.amount = 1.0f;
            }
            const float x = 0.6f * u (rng), cL = 0.4f * u (rng), cR = 0.4f * u (rng), gate = n % 3000 < 2000 ? 1.0f : 0.0f;
            const auto out = v.processSample (x, cL, cR, gate);
            const auto expected = ref.process (x, cL, cR, gate);
            // Keeps the largest error of either channel over the whole run, so a brief mismatch
            // around a switch still counts.
            worst = std::max ({ worst, (double) std::abs (out.left - expected.first), (double) std::abs (out.right - expected.second) });
        }
        EXPECT_LE (worst, 1e-6) << rate;
    }
}

// A span at once gives exactly the samples of processSample, across band switches (the fade and
// the rebuilt bank inside a span), formant and clarity changes, an open or a given gate.
TEST (Vocoder, SpansGiveTheBitsOfSampleBySampleProcessing)
{
    Vocoder bySample, bySpan;
    for (auto* v : { &bySample, &bySpan })
        v->prepare (48000.0);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<int> length (1, Vocoder::maxSpan), event (0, 9);
    float x[Vocoder::maxSpan], cL[Vocoder::maxSpan], cR[Vocoder::maxSpan], gate[Vocoder::maxSpan];
    float left[Vocoder::maxSpan], right[Vocoder::maxSpan];
    for (int done = 0; done < 40000;)
    {
        const int n = length (rng);
        // Events 0 to 2 change a setting, 3 to 6 change nothing and 7 to 9 open the gate. One draw
        // serves both objects, so they change at the same sample.
        const int e = event (rng);
        const int bands[] { 4, 8, 12, 16, 20, 32 };
        for (auto* v : { &bySample, &bySpan })
        {
            if (e == 0)
                v->requestBands (bands[done % 6]);
            else if (e == 1)
                v->setFormant ((float) (done % 13) - 6.0f);
            else if (e == 2)
                v->setClarity ((float) (done % 11) / 10.0f);
        }
        const bool open = e >= 7;
        for (int i = 0; i < n; ++i)
        {
            x[i] = 0.6f * u (rng);
            cL[i] = 0.4f * u (rng);
            cR[i] = 0.4f * u (rng);
            // Indexed by the absolute sample position, so gate edges can fall inside a span as
            // well as between spans.
            gate[i] = (done + i) % 3000 < 2000 ? 0.7f : 0.0f;
        }
        // A null gate pointer stands for a gate of 1 throughout, which the sample-by-sample side
        // passes explicitly.
        bySpan.processSpan (x, cL, cR, open ? nullptr : gate, left, right, n);
        for (int i = 0; i < n; ++i)
        {
            const auto expected = bySample.processSample (x[i], cL[i], cR[i], open ? 1.0f : gate[i]);
            // Comparing bytes is stricter than ==, since it also tells -0 from +0.
            ASSERT_EQ (std::memcmp (&left[i], &expected.left, sizeof (float)), 0) << "sample " << done + i;
            ASSERT_EQ (std::memcmp (&right[i], &expected.right, sizeof (float)), 0) << "sample " << done + i;
        }
        done += n;
    }
}

TEST (Vocoder, LowSampleRatesStayStable)
{
    // At 8 kHz the top bands and the 5.5 kHz sibilance filter would lie above the Nyquist frequency.
    Vocoder v;
    prepareWith (v, 8000.0, 32);
    v.setFormant (12.0f);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    float peak = 0.0f;
    // Ten seconds of full-scale noise give an unstable filter time to grow. The bound of 1000 at
    // the end is meant to catch such growth, not to check the level.
    for (int n = 0; n < 80000; ++n)
    {
        const auto out = v.processSample (u (rng), u (rng), u (rng), 1.0f);
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << n;
        peak = std::max (peak, std::abs (out.left));
    }
    EXPECT_LT (peak, 1000.0f);
}
