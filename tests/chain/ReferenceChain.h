/*
 * Renders stereo audio in place: tone shaping gives two channels, their mono sum feeds the width
 * and unison voices, the cross-fed echo, the shimmer and the reverb, and all of it meets in the
 * mix before the cuts, output gain and limiter. prepare() must come first, since it sizes the
 * lines and fixes the coefficients for the rate; it ends in reset(), which takes the smoothers
 * straight to the settings. Settings are therefore filled in before prepare(). Later changes are
 * read at the next process() call and glide in where a smoother covers them.
 */
#pragma once

// The vocal chain written the plain way: one sample at a time through every section in order, each
// delay line on its own, every modulator and transcendental function evaluated where it is used.
// It shares only the building blocks (filters, lines, follower coefficients, limiter, the scalar
// math) with kivohall::Chain, which computes the same arithmetic in passes and vector lanes.
#include "chain/Allpass.h"
#include "chain/Biquad.h"
#include "chain/DelayLine.h"
#include "chain/FastMath.h"
#include "chain/OnePole.h"
#include "chain/Settings.h"
#include "shared/dsp/OutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace chaintest
{
class ReferenceChain
{
public:
    // libraryMath: the C library's functions rounded to float instead of the scalar fast ones.
    explicit ReferenceChain (bool useLibrary) : library (useLibrary) {}

    kivohall::Settings settings;

    void prepare (double rate)
    {
        // The rate is stored first because belowNyquist() and the coefficients below read it.
        fs = rate;
        limiter.prepare (fs);
        prepareReverb();
        hpf.designHighPass (fs, belowNyquist (90.0), 1.414);
        bell300.designPeaking (fs, belowNyquist (300.0), 1.8, 0.8659643233600653);
        bell3k5.designPeaking (fs, belowNyquist (3500.0), 1.6, 1.0901844923851276);
        deEss.designBandPass (fs, belowNyquist (7000.0), 3.0);
        // Each line must outlast its longest read: unison reaches 30 + 5 = 35 ms of 80, width 25.5
        // of 60, the shimmer grain 45 ms plus a sample of 100, and the echo 2 s of 2.2.
        uniLine.prepare ((int) (0.08 * fs) + 4);
        // The unison phases start here and not in reset(), so a reset leaves these modulators
        // where they are.
        const double startPhases[4] { 0.0, 1.7, 3.4, 5.1 };
        std::copy (startPhases, startPhases + 4, uniPhase);
        widthLine.prepare ((int) (0.06 * fs) + 4);
        shLine.prepare ((int) (0.1 * fs) + 4);
        shGrain = (float) (0.045 * fs);
        shLp1.coefficient = kivohall::onePoleCoefficient (700.0, fs);
        shLp2.coefficient = kivohall::onePoleCoefficient (9000.0, fs);
        echoL.prepare ((int) (2.2 * fs) + 4);
        echoR.prepare ((int) (2.2 * fs) + 4);
        for (int i = 0; i < 2; ++i)
        {
            echoLp1[i].coefficient = kivohall::onePoleCoefficient (280.0, fs);
            echoLp2[i].coefficient = kivohall::onePoleCoefficient (3200.0, fs);
        }
        dcCoef = kivohall::onePoleCoefficient (20.0, fs);
        dcState[0] = dcState[1] = 0.0f;
        reset();
    }

    void reset()
    {
        limiter.prepare (fs);
        for (auto& d : diffusers)
            d.clear();
        for (auto& line : lines)
            line.clear();
        preDelayLine.clear();
        for (auto& d : damp)
            d.state = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            outHp[ch].state = outLp[ch].state = 0.0f;
        for (auto* line : { &widthLine, &echoL, &echoR, &uniLine, &shLine })
            line->clear();
        shLp1.state = shLp2.state = 0.0f;
        shPhase = 0.0;
        for (auto* f : { &hpf, &bell300, &bell3k5, &airShelf, &deEss, &lowCut, &highCut })
            f->reset();
        compEnv = deEnv[0] = deEnv[1] = duckEnv = 0.0f;
        sDrive = settings.drive;
        sWidth = settings.width;
        sDelay = settings.delay;
        sReverb = settings.reverb;
        sShimmer = settings.shimmer;
        const bool on[4] { settings.toneOn, settings.spaceOn, settings.echoOn, settings.verbOn };
        for (int i = 0; i < 4; ++i)
            sGain[i] = on[i] ? 1.0f : 0.0f;
        sUnison = settings.unison ? 1.0f : 0.0f;
        sMix = settings.mix;
        // Converts decibels to linear gain: -6 dB gives about 0.501.
        sOut = std::pow (10.0f, settings.output / 20.0f);
        // A negative time marks "not set yet". The target depends on the tempo, which is known
        // only in process(), so the first block jumps to it instead of gliding.
        sDelayTime = -1.0f;
    }

    void process (float* left, float* right, int numSamples, double bpm)
    {
        // Per block.
        const float time = std::max (settings.decay, 0.2f) * (float) fs;
        // Loop gain that makes each line lose 60 dB in the decay time, whatever its length. With
        // 1117 samples, 48 kHz and 2 s: 10^(-3 * 1117 / 96000), about 0.923. The 0.2 s floor above
        // keeps the divisor away from zero.
        for (int i = 0; i < 8; ++i)
            gain[i] = std::pow (10.0f, -3.0f * (float) len[i] / time);
        airShelf.designHighShelf (fs, belowNyquist (11000.0), 7.0 * (double) settings.air, 0.8);
        const bool lowCutOn = settings.lowCut > 21.0f, highCutOn = settings.highCut < 19500.0f;
        // Near the ends of their ranges the cuts are skipped altogether, so exactly 21 Hz or 19500
        // Hz still counts as off.
        if (lowCutOn)
            lowCut.designHighPass (fs, settings.lowCut, 1.414);
        // The cap keeps the design below half the sample rate. At 44.1 kHz it is 19845 Hz, above
        // the switch-off point, so it matters only at lower rates.
        if (highCutOn)
            highCut.designLowPass (fs, std::min ((double) settings.highCut, 0.45 * fs), 1.414);

        double seconds = settings.delayMs * 0.001;
        if (settings.delaySync)
        {
            // Note lengths in beats. Index 1 at 128 BPM gives 0.75 * 60 / 128 = 0.3516 s, or 16875
            // samples at 48 kHz. A tempo outside 30 to 300, including 0, is replaced by 120, and
            // the clamp keeps the index inside the table.
            const double beats[5] { 0.5, 0.75, 1.0, 1.5, 2.0 };
            seconds = beats[std::clamp (settings.delayDiv, 0, 4)] * 60.0 / ((bpm > 300.0 || bpm < 30.0) ? 120.0 : bpm);
        }
        // Limits the echo to between 20 ms and 2 s, which the lines can hold: two beats at 30 BPM
        // would be 4 s and become 2 s.
        const float d = (float) (seconds * fs), lo = (float) (0.02 * fs), hi = (float) (2.0 * fs);
        const float echoTarget = d < lo ? lo : std::min (hi, d);
        if (sDelayTime < 0.0f)
            sDelayTime = echoTarget;

        const float q = settings.comp;
        // One knob sets the whole compressor. At 0.5 the threshold is -20 dB, the ratio 3.25 and
        // the slope 0.692. A 0 dB peak would then lose 13.8 dB, and the make-up returns 45% of
        // that, about 6.2 dB.
        const float threshold = -20.0f * q - 10.0f;
        const float slope = 1.0f - 1.0f / (1.5f + 3.5f * q);
        const float makeUp = std::pow (10.0f, (threshold * -0.45f * slope) / 20.0f);
        const auto coef = [this] (double ms) { return kivohall::timeConstantCoefficient (ms, fs); };
        const float attack = coef (4.0), release = coef (70.0), smooth = coef (20.0), glide = coef (150.0);
        const float deAttack = coef (0.5), deBandRelease = coef (25.0), deFullRelease = coef (80.0);
        const float duckAttack = coef (3.0), duckRelease = coef (220.0);
        const float outTarget = std::pow (10.0f, settings.output / 20.0f);
        const bool on[4] { settings.toneOn, settings.spaceOn, settings.echoOn, settings.verbOn };

        for (int n = 0; n < numSamples; ++n)
        {
            // Non-finite samples become zero before they reach a recursive filter, whose state
            // would otherwise stay spoiled. The copy also serves as the dry signal.
            const float x[2] { std::isfinite (left[n]) ? left[n] : 0.0f, std::isfinite (right[n]) ? right[n] : 0.0f };

            // Smoothers.
            sDrive += (settings.drive - sDrive) * smooth;
            sWidth += (settings.width - sWidth) * smooth;
            sDelay += (settings.delay - sDelay) * smooth;
            sReverb += (settings.reverb - sReverb) * smooth;
            sShimmer += (settings.shimmer - sShimmer) * smooth;
            for (int i = 0; i < 4; ++i)
                sGain[i] += ((on[i] ? 1.0f : 0.0f) - sGain[i]) * smooth;
            sUnison += ((settings.unison ? 1.0f : 0.0f) - sUnison) * smooth;
            sMix += (settings.mix - sMix) * smooth;
            sOut += (outTarget - sOut) * smooth;

            // Tone.
            float y[2], c[2], b[2], t[2];
            for (int ch = 0; ch < 2; ++ch)
                y[ch] = hpf.process (x[ch], ch);
            // Both channels share the louder one's level, so compression does not shift the stereo
            // image. The floor of 0.000001 (-120 dB) keeps zero out of the logarithm.
            const float level = 20.0f * log10Of (std::max (std::max (std::abs (y[0]), std::abs (y[1])), 0.000001f));
            const float o = level - threshold;
            // Soft knee 6 dB wide around the threshold. It starts from 0 at o = -3, gives 0.75 *
            // slope at o = 0, and meets the straight line at o = 3, where 36 / 12 = 3.
            const float g = 2.0f * o < -6.0f ? 0.0f
                            : 2.0f * std::abs (o) <= 6.0f ? slope * ((o + 3.0f) * (o + 3.0f)) / 12.0f
                                                          : slope * o;
            // The envelope follows the wanted reduction in dB, not the signal level; rising
            // reduction uses the faster attack.
            compEnv += (g - compEnv) * (compEnv < g ? attack : release);
            const float reduction = exp10Of (-compEnv / 20.0f);
            for (int ch = 0; ch < 2; ++ch)
            {
                c[ch] = y[ch] * reduction * makeUp;
                b[ch] = deEss.process (c[ch], ch);
            }
            const float peakBand = std::max (std::abs (b[0]), std::abs (b[1]));
            const float peakFull = std::max (std::abs (c[0]), std::abs (c[1]));
            deEnv[0] += (peakBand - deEnv[0]) * (deEnv[0] < peakBand ? deAttack : deBandRelease);
            deEnv[1] += (peakFull - deEnv[1]) * (deEnv[1] < peakFull ? deAttack : deFullRelease);
            const float reference = 0.4f * deEnv[1];
            float h = 1.0f;
            // Acts once the sibilant band exceeds 40% of the full level. Band 0.5 against full
            // 0.625 gives a reference of 0.25, a ratio of 0.5 and h of about 0.62, so 38% of the
            // band is subtracted below. The first test prevents a division by a vanishing
            // envelope.
            if (deEnv[0] > 0.00001f && deEnv[0] > reference)
                h = std::max (powOf (reference / deEnv[0], 0.7f), 0.35f);
            const float driveGain = 1.0f + 4.0f * sDrive, bias = 0.08f * sDrive;
            // With no bias, norm maps an input of 0.5 back to 0.5 at whatever drive. Subtracting
            // offset makes silence stay silence despite the bias.
            const float norm = 0.5f / tanhOf (0.5f * driveGain), offset = tanhOf (bias);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float dd = c[ch] - b[ch] * (1.0f - h);
                const float e = airShelf.process (bell3k5.process (bell300.process (dd, ch), ch), ch);
                const float s = (tanhOf (driveGain * e + bias) - offset) * norm;
                // The bias makes the curve asymmetric, so a signal gains a DC component; a slow 20
                // Hz average tracks it and is subtracted.
                dcState[ch] += (s - dcState[ch]) * dcCoef;
                // Switching the section off fades to the high-passed input, not to the raw one.
                // The stages above keep running, so their states are current when it returns.
                t[ch] = y[ch] + ((s - dcState[ch]) - y[ch]) * sGain[0];
            }
            const float m = 0.5f * (t[0] + t[1]);

            // Space.
            widthLine.write (m);
            const float pW = (float) widthLine.writeIndex;
            // Rates are in radians per second: 1.948 / 2π is 0.31 Hz.
            advance (widthPhase[0], 1.9477874994277955);
            advance (widthPhase[1], 1.4451326608657837);
            const double voiceRate[4] { 1.9477874994277955, 2.9530971765518186, 3.7070794343948363, 2.3876104831695555 };
            const double centre[4] { 14.0, 19.0, 24.0, 30.0 }, depth[4] { 4.2, 4.8, 4.0, 5.0 };
            float voiceDelay[4];
            for (int i = 0; i < 4; ++i)
            {
                advance (uniPhase[i], voiceRate[i]);
                // Milliseconds to samples: the first voice sweeps 14 ± 4.2 ms, about 470 to 874
                // samples at 48 kHz.
                voiceDelay[i] = (float) ((centre[i] + depth[i] * sinOf (uniPhase[i])) * (0.001 * fs));
            }
            const float dA = (float) ((0.017 + 0.0012 * sinOf (widthPhase[0])) * fs);
            const float dB = (float) ((0.024 + 0.0015 * sinOf (widthPhase[1] + 1.0)) * fs);
            uniLine.write (m);
            const float pU = (float) uniLine.writeIndex;
            float voice[4];
            for (int i = 0; i < 4; ++i)
                voice[i] = uniLine.read (pU - voiceDelay[i]);
            const float gW = sWidth * 0.55f * sGain[1], gU = sUnison * 0.5f * sGain[1];
            const float w[2] { widthLine.read (pW - dA) * gW, widthLine.read (pW - dB) * gW };
            // Voices 0 and 1 sit hard left and right, 2 and 3 lean to either side. 0.924² + 0.383²
            // is about 1, so a panned voice keeps its power.
            const float u[2] { (voice[0] + 0.924f * voice[2] + 0.383f * voice[3]) * gU,
                               (voice[1] + 0.383f * voice[2] + 0.924f * voice[3]) * gU };

            // Echo.
            sDelayTime += (echoTarget - sDelayTime) * glide;
            // Both taps are read before either line is written. The input enters the left line
            // only, the left tap feeds the right line, and the right tap returns at 0.42, so
            // repeats alternate sides and die away.
            const float dL = echoL.read ((float) echoL.writeIndex - sDelayTime);
            const float dR = echoR.read ((float) echoR.writeIndex - sDelayTime);
            const float xL = sDelay * m + 0.42f * dR;
            // Subtracting the 280 Hz low-pass leaves a high-pass; the second filter then trims the
            // top. Both sit in the loop, so repeats get thinner each time round.
            echoL.write (echoLp2[0].process (xL - echoLp1[0].process (xL)));
            echoR.write (echoLp2[1].process (dL - echoLp1[1].process (dL)));

            // Verb: ducking, shimmer, reverb.
            const float a = std::abs (m);
            duckEnv += (a - duckEnv) * (duckEnv < a ? duckAttack : duckRelease);
            shLine.write (m);
            const float p = (float) shLine.writeIndex;
            shPhase += 1.0 / (double) shGrain;
            if (shPhase >= 1.0)
                shPhase -= 1.0;
            double second = shPhase + 0.5;
            if (second >= 1.0)
                second -= 1.0;
            const float phi[2] { (float) shPhase, (float) second };
            float grains = 0.0f;
            for (int k = 0; k < 2; ++k)
            {
                const float window = (float) sinOf ((double) (3.14159274f * phi[k]));
                // The delay shrinks by one sample per sample, so each grain plays at double speed,
                // an octave up. The grains are half a cycle apart and their sin² windows add up to
                // 1: at phases 0.25 and 0.75 each is 0.5. The window is zero where the delay jumps
                // back.
                grains += window * window * shLine.read (p - (shGrain * (1.0f - phi[k]) + 1.0f));
            }
            const float shimmered = shLp2.process (grains - shLp1.process (grains));
            float r[2];
            // Shimmer enters beside the reverb send, so it is heard even with that send at 0. The
            // echo taps enter before their own section gain.
            reverbTick (sReverb * (m + 0.25f * (dL + dR)) + 0.9f * sShimmer * shimmered, r);
            // Loud input turns the reverb down, at most to half, reached when the envelope gets to
            // 1/6.
            const float duck = 1.0f - 0.5f * std::min (6.0f * duckEnv, 1.0f);

            // Sum, mix, cuts, output gain, limiter.
            const float echoed[2] { dL, dR };
            float z[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const float s = t[ch] + w[ch] + u[ch] + sGain[2] * echoed[ch] + 0.9f * duck * sGain[3] * r[ch];
                // At mix 0 this is the untouched input. The cuts and the gain come after the
                // blend, so they shape the dry signal too.
                z[ch] = x[ch] * (1.0f - sMix) + s * sMix;
                if (lowCutOn)
                    z[ch] = lowCut.process (z[ch], ch);
                if (highCutOn)
                    z[ch] = highCut.process (z[ch], ch);
                z[ch] = z[ch] * sOut;
            }
            limiter.process (z[0], z[1], left[n], right[n]);
        }
    }

private:
    // 2π rounded to single precision, held as a double; the wraps and the reverb's modulation
    // steps share it.
    static constexpr double twoPiSingle = 6.2831854820251465;

    // Moves a frequency at or above half the rate to 0.45 of the rate: at 16 kHz, 11000 Hz becomes
    // 7200 Hz.
    double belowNyquist (double f) const { return f < 0.5 * fs ? f : 0.45 * fs; }

    void advance (double& phase, double radiansPerSecond) const
    {
        // One subtraction is enough, as a step is far smaller than a full turn.
        phase += radiansPerSecond / fs;
        if (phase > twoPiSingle)
            phase -= twoPiSingle;
    }

    // The sine stays in double precision in both modes; the other helpers round to float.
    double sinOf (double x) const { return library ? std::sin (x) : kivohall::fastSin (x); }
    float tanhOf (float x) const { return library ? (float) std::tanh ((double) x) : kivohall::fastTanh (x); }
    float log10Of (float x) const { return library ? (float) std::log10 ((double) x) : kivohall::fastLog10 (x); }
    float exp10Of (float x) const { return library ? (float) std::pow (10.0, (double) x) : kivohall::fastExp10 (x); }
    float powOf (float x, float y) const { return library ? (float) std::pow ((double) x, (double) y) : kivohall::fastPow (x, y); }

    void prepareReverb()
    {
        const int base[8] { 1117, 1307, 1523, 1789, 2053, 2297, 2593, 2927 };
        const int diffuserBase[4] { 142, 107, 379, 277 };
        for (int i = 0; i < 4; ++i)
        {
            const int delay = (int) std::lround (diffuserBase[i] * (fs / 48000.0));
            diffusers[i].prepare (delay < 2 ? 1 : delay, 0.6f);
        }
        for (int i = 0; i < 8; ++i)
        {
            // Lengths are given for 48 kHz and scaled: 1117 becomes 1026 at 44.1 kHz. The spare 68
            // samples cover the deepest read, len + 6.
            len[i] = (int) std::lround (base[i] * (fs / 48000.0));
            lines[i].prepare (len[i] + 68);
            damp[i].coefficient = kivohall::onePoleCoefficient (5200.0, fs);
            // Staggered phases and rates from 0.25 to 0.74 Hz keep the eight lines from wobbling
            // together.
            lfoPhase[i] = 0.37 * i;
            lfoStep[i] = (0.25 + 0.07 * i) * twoPiSingle / fs;
        }
        preDelayLine.prepare ((int) (0.2 * fs) + 4);
        preDelay = (float) (0.035 * fs);
        for (int ch = 0; ch < 2; ++ch)
        {
            outHp[ch].coefficient = kivohall::onePoleCoefficient (250.0, fs);
            outLp[ch].coefficient = kivohall::onePoleCoefficient (9000.0, fs);
        }
    }

    void reverbTick (float input, float wet[2])
    {
        preDelayLine.write (input);
        float x = preDelayLine.read ((float) preDelayLine.writeIndex - preDelay);
        for (auto& d : diffusers)
            x = d.process (x);

        float o[8];
        for (int i = 0; i < 8; ++i)
        {
            lfoPhase[i] += lfoStep[i];
            if (lfoPhase[i] > twoPiSingle)
                lfoPhase[i] -= twoPiSingle;
            const float sine = (float) sinOf ((double) (float) lfoPhase[i]);
            // The modulated read swings between len + 2 and len + 6 samples. All eight outputs are
            // collected before any write, because the matrix mixes values from the same instant.
            const float offset = (float) len[i] + 4.0f + 2.0f * sine;
            o[i] = damp[i].process (lines[i].read ((float) lines[i].writeIndex - offset));
        }

        // v = H·o with the 8×8 Sylvester Hadamard matrix, as three butterfly stages.
        for (int span = 1; span < 8; span *= 2)
            for (int i = 0; i < 8; ++i)
                if ((i & span) == 0)
                {
                    const float first = o[i], second = o[i + span];
                    o[i] = first + second;
                    o[i + span] = first - second;
                }

        // 0.35355338 is 1/√8, which makes the matrix preserve energy, so the decay comes from gain
        // and the damping filters alone.
        for (int i = 0; i < 8; ++i)
            lines[i].write (o[i] * gain[i] * 0.35355338f + 0.25f * x);
        float t[8];
        // The output taps use fixed whole-sample delays, read after the new samples are written,
        // and bypass the modulation and damping of the loop reads.
        for (int i = 0; i < 8; ++i)
            t[i] = lines[i].at (lines[i].writeIndex - (len[i] + 4));
        // Even lines go left and odd lines right, which gives the mono input its stereo spread.
        const float raw[2] { 0.5f * (t[0] + t[2] + t[4] + t[6]), 0.5f * (t[1] + t[3] + t[5] + t[7]) };
        for (int ch = 0; ch < 2; ++ch)
            wet[ch] = outLp[ch].process (raw[ch] - outHp[ch].process (raw[ch]));
    }

    bool library;
    double fs = 48000.0;
    OutputLimiter limiter;

    kivohall::Allpass diffusers[4];
    kivohall::DelayLine lines[8], preDelayLine;
    int len[8] {};
    float gain[8] {}, preDelay = 0.0f;
    kivohall::OnePole damp[8], outHp[2], outLp[2];
    double lfoPhase[8] {}, lfoStep[8] {};

    kivohall::Biquad hpf, bell300, bell3k5, airShelf, deEss, lowCut, highCut;
    kivohall::DelayLine widthLine, uniLine, echoL, echoR, shLine;
    kivohall::OnePole shLp1, shLp2, echoLp1[2], echoLp2[2];
    double widthPhase[2] {}, uniPhase[4] {}, shPhase = 0.0;
    float shGrain = 0.0f, dcCoef = 0.0f, dcState[2] {};
    // compEnv is in decibels of reduction; the other envelopes are linear levels, with deEnv
    // holding the band first and the full signal second.
    float compEnv = 0.0f, deEnv[2] {}, duckEnv = 0.0f;
    // sGain holds the on/off fades in the order tone, space, echo, verb.
    float sDrive = 0.0f, sWidth = 0.0f, sDelay = 0.0f, sReverb = 0.0f, sShimmer = 0.0f, sGain[4] {};
    float sUnison = 0.0f, sMix = 0.0f, sOut = 1.0f, sDelayTime = -1.0f;
};
} // namespace chaintest
