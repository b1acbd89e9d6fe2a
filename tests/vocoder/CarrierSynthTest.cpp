// The carrier synthesizer: voice allocation, sustain, envelopes, bend, unison tables and waveforms.
// Expected numbers come from the formulas, evaluated by hand or in a short python3 session.
#include "vocoder/CarrierSynth.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr double rate = 48000.0;

CarrierSynth preparedSynth (int waveform = 0, int unison = 1)
{
    CarrierSynth s;
    s.prepare (rate);
    s.updateShape (waveform, unison, 0.5f);
    return s;
}

void run (CarrierSynth& s, int samples)
{
    for (int i = 0; i < samples; ++i)
        s.renderSample();
}

int voiceOf (const CarrierSynth& s, int note)
{
    for (int i = 0; i < CarrierSynth::numVoices; ++i)
        if (s.voices[(size_t) i].active && s.voices[(size_t) i].note == note)
            return i;
    return -1;
}
} // namespace

TEST (CarrierSynth, NinthNoteStealsTheOldestAndARepeatedNoteKeepsItsVoice)
{
    auto s = preparedSynth();
    for (int i = 0; i < 8; ++i)
        s.noteOn (60 + i, 100);
    run (s, 100);

    // Re-striking note 62 (voice 2) reuses it and continues from its level; it becomes the newest.
    const float levelBefore = s.voices[2].env;
    s.noteOn (62, 50);
    EXPECT_EQ (voiceOf (s, 62), 2);
    EXPECT_EQ (s.voices[2].env, levelBefore);
    EXPECT_FLOAT_EQ (s.voices[2].velocityGain, 0.25f + 0.75f * 50.0f / 127.0f);

    s.noteOn (80, 100); // oldest is note 60 in voice 0
    EXPECT_EQ (voiceOf (s, 80), 0);
    EXPECT_EQ (voiceOf (s, 60), -1);
    s.noteOn (81, 100); // next oldest: note 61 in voice 1, not the re-struck 62
    EXPECT_EQ (voiceOf (s, 81), 1);
    EXPECT_EQ (voiceOf (s, 62), 2);

    // A releasing voice is also reused by its own note.
    s.noteOff (63);
    run (s, 1000);
    ASSERT_TRUE (s.voices[3].released);
    s.noteOn (63, 100);
    EXPECT_EQ (voiceOf (s, 63), 3);
    EXPECT_FALSE (s.voices[3].released);
    EXPECT_DOUBLE_EQ (s.voices[3].frequency, 440.0 * std::pow (2.0, (63 - 69) / 12.0));
}

TEST (CarrierSynth, SustainHoldsReleasedKeysAndReleasesOnlyThoseWhenLifted)
{
    auto s = preparedSynth();
    s.noteOn (60, 100);
    s.noteOn (64, 100);
    s.setSustain (true);
    s.noteOff (60);
    run (s, 48000);
    EXPECT_TRUE (s.voices[0].active);
    EXPECT_TRUE (s.voices[0].sustained);
    EXPECT_FALSE (s.voices[0].released);
    EXPECT_GT (s.voices[0].env, 0.99f); // still sounding at full level

    s.setSustain (false);
    EXPECT_TRUE (s.voices[0].released);
    EXPECT_FALSE (s.voices[0].sustained);
    EXPECT_FALSE (s.voices[1].released); // the held key keeps sounding
    EXPECT_FALSE (s.sustainActive);
}

TEST (CarrierSynth, ReleaseFromFullLevelLastsAboutOnePointThreeEightSeconds)
{
    auto s = preparedSynth();
    s.noteOn (60, 127);
    run (s, 48000);
    const double start = s.voices[0].env;
    s.noteOff (60);

    // env·m^k < 1e-4 with m = exp(-1 / (0.15 × 48000)): k = ln(1e-4 / env) / ln(m).
    const double expected = std::ceil (std::log (1.0e-4 / start) * -(0.15 * rate));
    int samples = 0;
    while (s.voices[0].active && samples < 200000)
    {
        s.renderSample();
        ++samples;
    }
    EXPECT_NEAR (samples, expected, 0.001 * expected); // the float factor and products drift a little
    EXPECT_NEAR (samples / rate, 1.3816, 0.002);
    EXPECT_EQ (s.voices[0].note, -1);
}

TEST (CarrierSynth, AllNotesOffSilencesAtOnceAndTheGateFallsWithItsTimeConstant)
{
    auto s = preparedSynth();
    s.noteOn (60, 100);
    s.noteOn (67, 100);
    s.setSustain (true);
    run (s, 24000);
    const float gateBefore = s.gate;
    EXPECT_GT (gateBefore, 0.999f);

    s.allNotesOff();
    EXPECT_FALSE (s.sustainActive);
    const auto frame = s.renderSample();
    EXPECT_EQ (frame.left, 0.0f);
    EXPECT_EQ (frame.right, 0.0f);

    // After 0.12 s in total the gate has fallen to 1/e of its level.
    run (s, (int) (0.12 * rate) - 1);
    EXPECT_NEAR (s.gate, gateBefore * std::exp (-1.0), 0.002);
}

TEST (CarrierSynth, PitchBendReachesItsTargetSmoothly)
{
    struct Case
    {
        int value;
        float semitones;
    };
    for (const auto c : { Case { 0, -2.0f }, Case { 8192, 0.0f }, Case { 16383, 2.0f * 8191.0f / 8192.0f } })
    {
        auto s = preparedSynth();
        s.noteOn (69, 100);
        s.setPitchBend (c.value);
        EXPECT_FLOAT_EQ (s.bendTarget, c.semitones) << c.value;

        // 5 ms time constant: after 240 samples 1 - 1/e of the way.
        run (s, 240);
        EXPECT_NEAR (s.bendCurrent, c.semitones * (1.0 - std::exp (-1.0)), 0.01) << c.value;
        run (s, 4800);
        EXPECT_EQ (s.bendCurrent, c.semitones) << c.value;
        EXPECT_NEAR (s.bendRatio, std::pow (2.0, c.semitones / 12.0), 1e-12) << c.value;
    }
}

TEST (CarrierSynth, SuperSawAlwaysStacksSevenWeightedPairs)
{
    auto s = preparedSynth (1, 7);
    // x = -1 .. +1 in thirds; detune 22 cents, gain 1 - 0.35|x|, pan angle (0.9x + 1)·π/4 (python3).
    const double detune[7] { 0.9873727035533443, 0.9915639856900562, 0.9957730593313198, 1.0,
                             1.0042448835395472, 1.0085077861153589, 1.0127887842161454 };
    const float gain[7] { 0.65f, 0.7666667f, 0.8833333f, 1.0f, 0.8833333f, 0.7666667f, 0.65f };
    const float panLeft[7] { 1.4098542f, 1.3449972f, 1.2058154f, 1.0000001f, 0.7389246f, 0.4370161f, 0.1109579f };
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_NEAR (s.detuneRatio[(size_t) k], detune[k], 1e-12) << k;
        EXPECT_FLOAT_EQ (s.unisonGain[(size_t) k], gain[k]) << k;
        EXPECT_NEAR (s.panLeft[(size_t) k], panLeft[k], 1e-6) << k;
        EXPECT_NEAR (s.panRight[(size_t) k], panLeft[6 - k], 1e-6) << k; // mirror image
    }
    EXPECT_NEAR (s.unisonNorm, 0.4672126439004215, 1e-6);

    // Plain "Saw" without unison: one centred pair at unity pan gain, the two sides still detuned.
    s.updateShape (0, 1, 0.5f);
    EXPECT_EQ (s.unisonCount, 1);
    EXPECT_EQ (s.detuneRatio[0], 1.0);
    EXPECT_NEAR (s.panLeft[0], 1.0f, 1e-6f);
    EXPECT_NEAR (s.panRight[0], 1.0f, 1e-6f);
    EXPECT_EQ (s.unisonNorm, 1.0f);
    EXPECT_EQ (s.trimGain, 1.0f);

    // Square: -4.8 dB trim.
    s.updateShape (2, 1, 0.5f);
    EXPECT_NEAR (s.trimGain, 0.5754399373371567, 1e-6);
}

TEST (CarrierSynth, UnisonVoicesPlayAtTheirOwnDetunedFrequencies)
{
    // One voice, seven pairs: each pair's left oscillator advances by f·ratio·0.99855/fs per sample.
    auto s = preparedSynth (1, 7);
    s.noteOn (69, 127);
    const auto before = s.phaseLeft;
    const auto beforeRight = s.phaseRight;
    s.renderSample();
    for (int k = 0; k < 7; ++k)
    {
        const auto kk = (size_t) k;
        const double stepL = std::fmod (s.phaseLeft[kk][0] - before[kk][0] + 1.0, 1.0);
        const double stepR = std::fmod (s.phaseRight[kk][0] - beforeRight[kk][0] + 1.0, 1.0);
        EXPECT_NEAR (stepL, 440.0 * s.detuneRatio[(size_t) k] * 0.99855 / rate, 1e-12) << k;
        EXPECT_NEAR (stepR, 440.0 * s.detuneRatio[(size_t) k] * 1.00145 / rate, 1e-12) << k;
        EXPECT_EQ (s.phaseLeft[kk][1], before[kk][1]); // voices that do not sound stand still
    }
    // Every voice starts from the same phases.
    EXPECT_EQ (before[2][5], 0.67);
    EXPECT_EQ (beforeRight[6][7], 0.93);
}

TEST (CarrierSynth, SquareHasNoDcWhateverItsWidth)
{
    for (const float width : { 0.5f, 0.05f, 0.95f })
    {
        CarrierSynth s;
        s.prepare (rate);
        s.updateShape (2, 1, width);
        s.noteOn (57, 127);
        run (s, 4800); // past the attack
        double sum = 0.0, sumAbs = 0.0;
        const int n = 48000;
        for (int i = 0; i < n; ++i)
        {
            const auto f = s.renderSample();
            sum += f.left;
            sumAbs += std::abs (f.left);
        }
        // The naive pulse would sit at 2·width - 1 of its amplitude (-0.9 at 5%).
        EXPECT_LT (std::abs (sum / n), 0.002 * (sumAbs / n) + 1e-4) << width;
    }
}

TEST (CarrierSynth, CorrectionTermAtTheWrap)
{
    struct Case
    {
        double t, d, expected;
    };
    // Just after the wrap x = t/d: 2x - x² - 1; just before it x = (t-1)/d: x² + 2x + 1; else 0.
    for (const auto c : { Case { 0.0, 0.01, -1.0 }, Case { 0.005, 0.01, -0.25 }, Case { 0.995, 0.01, 0.25 },
                          Case { 0.5, 0.01, 0.0 }, Case { 0.9999, 0.01, 0.9801 } })
        EXPECT_NEAR (CarrierSynth::polyBlep (c.t, c.d), c.expected, 1e-9) << c.t;
}

TEST (CarrierSynth, VeryLowSampleRatesStayBounded)
{
    // At 8 kHz the top notes advance by more than a cycle per sample; the phases must stay in range.
    CarrierSynth s;
    s.prepare (8000.0);
    s.updateShape (1, 7, 0.5f);
    s.setPitchBend (16383);
    for (int note = 120; note < 128; ++note)
        s.noteOn (note, 127);
    for (int i = 0; i < 8000; ++i)
    {
        const auto f = s.renderSample();
        ASSERT_TRUE (std::isfinite (f.left) && std::abs (f.left) < 10.0f);
    }
    for (const auto& pair : s.phaseLeft)
        for (const double phase : pair)
            EXPECT_TRUE (phase >= 0.0 && phase < 1.0);
}

namespace
{
// The renderer written out plainly, voice after voice and pair after pair, with true divisions. The
// tables and coefficients are taken from the synth under test (they are checked above).
struct ReferenceSynth
{
    struct V
    {
        bool active = false, released = false;
        int note = -1;
        float vel = 1, env = 0;
        double freq = 440, pl[7] { 0.0, 0.31, 0.67, 0.13, 0.52, 0.81, 0.43 }, pr[7] { 0.5, 0.86, 0.17, 0.63, 0.02, 0.31, 0.93 };
    } v[8];
    float bend = 0, poly = 1, gate = 0;
    double ratio = 1;

    CarrierSynth::Frame render (const CarrierSynth& t, float bendTarget)
    {
        if (std::abs (bend - bendTarget) > 1.1920929e-7f * std::max (std::abs (bend), std::abs (bendTarget)))
        {
            bend += (bendTarget - bend) * t.bendCoef;
            if (std::abs (bendTarget - bend) < 0.0001f)
                bend = bendTarget;
            ratio = std::pow (2.0, bend / 12.0);
        }
        float sl = 0, sr = 0;
        int sounding = 0;
        for (auto& x : v)
        {
            if (! x.active)
                continue;
            if (x.released)
            {
                x.env *= t.releaseMul;
                if (x.env < 0.0001f)
                {
                    x.active = false;
                    continue;
                }
            }
            else
                x.env += (1 - x.env) * t.attackCoef;
            const double f = x.freq * ratio;
            float l = 0, r = 0;
            for (int k = 0; k < t.unisonCount; ++k)
            {
                const auto osc = [&t] (double& p, double d)
                {
                    p += d;
                    if (p >= 1)
                        p -= 1;
                    const double pw = t.pulseWidth;
                    if (t.waveform != 2)
                        return 2 * p - 1 - CarrierSynth::polyBlep (p, d);
                    const double u = p - pw < 0 ? p - pw + 1 : p - pw;
                    return (p < pw ? 1.0 : -1.0) + CarrierSynth::polyBlep (p, d) - CarrierSynth::polyBlep (u, d) - (2 * pw - 1);
                };
                const auto kk = (size_t) k;
                l += t.unisonGain[kk] * t.panLeft[kk] * (float) osc (x.pl[k], f * t.detuneRatio[kk] * 0.99855 / t.sampleRate);
                r += t.unisonGain[kk] * t.panRight[kk] * (float) osc (x.pr[k], f * t.detuneRatio[kk] * 1.00145 / t.sampleRate);
            }
            const float g = x.env * x.vel * t.unisonNorm;
            sl += l * g;
            sr += r * g;
            ++sounding;
        }
        gate += ((sounding > 0 ? 1.0f : 0.0f) - gate) * (sounding > 0 ? t.gateAttack : t.gateRelease);
        poly += ((sounding >= 2 ? 1.0f / std::sqrt ((float) sounding) : 1.0f) - poly) * 0.001f;
        return { sl * poly * 0.5f * t.trimGain, sr * poly * 0.5f * t.trimGain };
    }
};
} // namespace

TEST (CarrierSynth, VoiceLanesMatchAPlainPerVoiceRenderer)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        CarrierSynth s;
        s.prepare (rate);
        ReferenceSynth ref;
        juce::Random random (17);
        double worst = 0.0;
        for (int n = 0; n < 96000; ++n)
        {
            if (n % 4000 == 0)
                s.updateShape ((n / 4000) % 3, 1 + (n / 12000) % 7, 0.05f + 0.1f * (float) ((n / 4000) % 10));
            if (n % 700 == 0)
            {
                const int note = 36 + random.nextInt (60), velocity = 1 + random.nextInt (127);
                s.noteOn (note, velocity);
                for (int i = 0; i < 8; ++i)
                {
                    const auto& sv = s.voices[(size_t) i];
                    auto& rv = ref.v[i];
                    rv.active = sv.active;
                    rv.released = sv.released;
                    rv.note = sv.note;
                    rv.vel = sv.velocityGain;
                    rv.freq = sv.frequency;
                }
            }
            if (n % 1100 == 0)
            {
                const int victim = random.nextInt (8);
                s.noteOff (s.voices[(size_t) victim].note);
                ref.v[victim].released = s.voices[(size_t) victim].released;
            }
            if (n % 9000 == 0)
                s.setPitchBend (random.nextInt (16384));
            const auto out = s.renderSample();
            const auto expected = ref.render (s, s.bendTarget);
            worst = std::max ({ worst, (double) std::abs (out.left - expected.left), (double) std::abs (out.right - expected.right) });
        }
        EXPECT_LE (worst, 1e-6) << rate;
    }
}

// Rendering a span at once gives exactly the samples of renderSample, whatever happens between spans
// and inside them: notes starting, voices ending mid-span, a bend on its way, shapes changing.
TEST (CarrierSynth, SpansGiveTheBitsOfSampleBySampleRendering)
{
    struct Case
    {
        const char* name;
        int waveform, unison;
    };
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    for (const Case c : { Case { "saw", 0, 1 }, Case { "saw unison", 0, 4 }, Case { "super saw", 1, 7 },
                          Case { "square unison", 2, 3 } })
    {
        CarrierSynth bySample, bySpan;
        for (auto* s : { &bySample, &bySpan })
        {
            s->prepare (rate);
            s->updateShape (c.waveform, c.unison, 0.3f);
            s->releaseMul = 0.995f; // voices end within a few spans of their release, often mid-span
        }
        juce::Random random (5);
        const auto both = [&] (auto&& change) { change (bySample); change (bySpan); };
        float left[200], right[200], gate[200];
        for (int done = 0; done < 100000;)
        {
            // Mostly notes. A bend glides for thousands of samples, sample by sample: it comes
            // seldom, so that most spans run in whole segments.
            const int event = random.nextInt (100);
            if (event < 30)
                both ([note = 40 + random.nextInt (40)] (CarrierSynth& s) { s.noteOn (note, 90); });
            else if (event < 55)
                both ([index = random.nextInt (8)] (CarrierSynth& s) { s.noteOff (s.voices[(size_t) index].note); });
            else if (event < 60)
                both ([pw = 0.05f + 0.9f * random.nextFloat()] (CarrierSynth& s) { s.updateShape (s.waveform, s.unisonCount, pw); });
            else if (event < 63)
                both ([hz = 100.0 + 300.0 * random.nextDouble()] (CarrierSynth& s)
                      { s.setVoiceFrequency (s.startPitchedVoice (hz, 0.5f), hz * 1.01); });
            else if (event < 64)
                both ([] (CarrierSynth& s) { s.allNotesOff(); });
            else if (event < 66)
                both ([bend = random.nextInt (16384)] (CarrierSynth& s) { s.setPitchBend (bend); });

            const int n = 1 + random.nextInt (199);
            bySpan.renderSpan (left, right, gate, n);
            for (int i = 0; i < n; ++i)
            {
                const auto expected = bySample.renderSample();
                ASSERT_TRUE (sameBits (left[i], expected.left) && sameBits (right[i], expected.right) && sameBits (gate[i], bySample.gate))
                    << c.name << ", sample " << done + i;
            }
            done += n;
        }
    }
}

// A carrier made in memory full of NaN patterns renders exact silence while no voice sounds, and only
// numbers once voices come and go: no stale or unset memory reaches the output.
TEST (CarrierSynth, SpansAreSilentWithoutVoicesWhateverTheMemoryHeld)
{
    alignas (CarrierSynth) unsigned char memory[sizeof (CarrierSynth)];
    std::memset (memory, 0xff, sizeof (memory)); // every float a NaN
    auto* s = new (memory) CarrierSynth; // default-initialised: what has no initialiser keeps the pattern
    s->prepare (rate);
    s->updateShape (1, 7, 0.5f);
    float left[100], right[100], gate[100];
    const auto expectSilence = [&] (const char* when)
    {
        s->renderSpan (left, right, gate, 100);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << when << ", sample " << i;
    };
    expectSilence ("before any note");
    s->noteOn (60, 100);
    s->renderSpan (left, right, gate, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i;
    s->allNotesOff();
    expectSilence ("after all notes off");
    s->~CarrierSynth();
}
