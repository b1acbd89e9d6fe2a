#pragma once

#include "Biquad.h"
#include "DelayLine.h"
#include "FastMath.h"
#include "OnePole.h"
#include "Reverb.h"
#include "Settings.h"
#include "shared/dsp/OutputLimiter.h"

#include <cmath>
#include <functional>
#include <limits>

namespace kivohall
{
// The whole vocal chain for one stereo stream: tone (high-pass, compressor, de-esser, bells, air
// shelf, saturation), space (width taps, unison doubler), ping-pong echo, reverb with shimmer and
// ducking, dry/wet mix, low and high cut, output gain and the look-ahead limiter.
class Chain
{
public:
    Chain();

    // Sizes every line for the rate, designs the fixed filters and ends with reset().
    void prepare (double newSampleRate);

    // Clears all signal state and snaps the smoothers to the targets of `settings`.
    void reset() noexcept;

    // Processes one block in place with the parameters in `settings` and the block's tempo in BPM.
    void process (float* left, float* right, int numSamples, double bpm) noexcept;

    // The echo's delay time in samples for the given settings and tempo, held between 20 ms and 2 s.
    float echoTargetSamples (double bpm) const noexcept;

    // The echo's delay time in seconds for these settings and tempo, before it is held to 20 ms..2 s.
    static double echoSeconds (const Settings&, double bpm) noexcept;

    // How long the chain goes on sounding once its input stops, until a full-scale input's echoes
    // and reverb have fallen 90 dB, for these settings and tempo.
    static double tailSeconds (const Settings&, double bpm) noexcept;

    int latencySamples() const noexcept { return limiter.lookahead; }

    // Static gain reduction in dB of the compressor for an overshoot over the threshold (dB), with a
    // 6 dB soft knee; slope is 1 - 1/ratio.
    static float kneeReduction (float overshoot, float slope) noexcept
    {
        if (2.0f * overshoot < -6.0f)
            return 0.0f;
        if (2.0f * std::abs (overshoot) <= 6.0f)
            return slope * ((overshoot + 3.0f) * (overshoot + 3.0f)) / 12.0f;
        return slope * overshoot;
    }

    // The soft saturator for one drive value (0 to 1): a biased tanh, shifted back through zero and
    // normalised so that 0.5 stays near 0.5.
    struct Saturator
    {
        float gain, bias, norm, offset;

        template <typename Tanh>
        static Saturator forDrive (float drive, Tanh&& tanhOf) noexcept
        {
            const float g = 1.0f + 4.0f * drive;
            const float b = 0.08f * drive;
            return { g, b, 0.5f / tanhOf (0.5f * g), tanhOf (b) };
        }

        static Saturator forDrive (float drive) noexcept
        {
            return forDrive (drive, [] (float x) { return std::tanh (x); });
        }

        template <typename Tanh>
        float operator() (float e, Tanh&& tanhOf) const noexcept { return (tanhOf (gain * e + bias) - offset) * norm; }

        float operator() (float e) const noexcept
        {
            return (*this) (e, [] (float x) { return std::tanh (x); });
        }
    };

    double sampleRate = 48000.0;
    Settings settings;
    OutputLimiter limiter;
    Reverb reverb;
    Biquad hpf, bell300, bell3k5, airShelf, deEss;
    DelayLine widthLine;
    DelayLine echoL, echoR;
    DelayLine shLine;
    OnePole shLp1, shLp2;
    double shPhase = 0.0;
    float shGrain = 2160.0f;
    DelayLine uniLine;
    Biquad lowCutFilter, highCutFilter;
    bool lowCutOn = false, highCutOn = false;
    double uniPhase[4] {};
    float sectionGain[4] {}; // tone, space, echo, verb
    float sUnison = 0.0f, sMix = 1.0f;
    OnePole echoLp1[2], echoLp2[2]; // index 0 feeds echoL, 1 feeds echoR
    float sShimmer = 0.0f;
    std::function<float (double)> msToCoef;
    double widthPhase[2] {};
    float dcCoef = 0.0f;
    float dcState[2] {};
    float compEnv = 0.0f;
    float deEnv[2] {}; // sibilance band, full signal
    float duckEnv = 0.0f;
    float sDrive = 0.0f, sWidth = 0.0f, sDelay = 0.0f, sReverb = 0.0f;
    float sOut = 1.0f, sDelayTime = -1.0f;

    // The per-sample sines, tanh, logarithms and powers come from FastMath.h; with this set they
    // come from the C library instead, the plain reference the fast path is measured against. Set
    // it before prepare(): modulator values already worked out ahead keep the previous choice.
    void useLibraryMath (bool shouldUse) noexcept
    {
        libraryMath = shouldUse;
        reverb.libraryMath = shouldUse;
    }

    // Beats (quarter notes) of each "Delay Time" choice.
    static constexpr double beats[5] { 0.5, 0.75, 1.0, 1.5, 2.0 };

private:
    // Values computed once per block and used by every sample.
    struct BlockValues
    {
        float threshold, slope, makeUp;
        float attack, release, smooth, glide, deAttack, deBandRelease, deFullRelease, duckAttack, duckRelease;
        float echoTarget, outTarget;
        float targetGain[4], targetUnison;
    };

    // A block is processed in passes of up to `passLength` samples: the smoothers' paths first,
    // then the tone section stage by stage (so the logarithms, powers and tanh of a whole pass are
    // taken many at a time), then the rest sample by sample. Every sample sees the same operations
    // in the same order as when the chain runs one sample at a time.
    static constexpr int passLength = 64;

    // The stereo values of a pass hold both channels of a sample side by side.
    struct Pass
    {
        alignas (32) Stereo x[passLength], y[passLength], t[passLength];
        alignas (32) Stereo c[passLength], b[passLength];
        alignas (32) float peak[passLength], level[passLength], negEnv[passLength], reduction[passLength];
        alignas (32) float ratio[passLength], power[passLength];
        alignas (32) Stereo argument[passLength], curve[passLength];
        alignas (32) float offset[passLength], norm[passLength];
        // The other sections' outputs, the reverb's input and return, and the duck factor.
        alignas (32) Stereo w[passLength], u[passLength], d[passLength];
        alignas (32) float reverbIn[passLength], wet[2][passLength], duck[passLength];
        bool deEssing[passLength];
        // The taps of each sample: width A and B, the four voices, the shimmer's two grains.
        alignas (32) int tapFirst[passLength][8], tapSecond[passLength][8];
        alignas (32) float tapFraction[passLength][8], grainWeight[passLength][2];
        // The smoothed values of each sample.
        alignas (32) float drive[passLength], width[passLength], delay[passLength], reverb[passLength],
            shimmer[passLength], gain[4][passLength], unison[passLength], mix[passLength], out[passLength];
    };

    void smooth (const BlockValues&, int count) noexcept;
    void tone (const BlockValues&, const float* left, const float* right, int count) noexcept;
    void highPassStep (const float* left, const float* right, int n) noexcept;
    void compressorStep (const BlockValues&, int n) noexcept;
    bool deEssStep (const BlockValues&, int n) noexcept;
    void shapeStep (int n) noexcept;
    void levels (int begin, int end) noexcept;
    void reductions (int begin, int end) noexcept;
    void powers (int begin, int end) noexcept;
    void curves (int begin, int end) noexcept;
    void planTaps (int count) noexcept;
    float planned (const DelayLine&, int n, int k) const noexcept;
    void space (int n, float m, float width, float unison, float spaceGain, Stereo& w, Stereo& u) noexcept;
    Stereo echo (const BlockValues&, float m, float send) noexcept;
    float shimmer (int n, float m) noexcept;

    // The library reference rounds the double-precision result: the correctly rounded float.
    float tanhOf (float x) const noexcept { return libraryMath ? (float) std::tanh ((double) x) : fastTanh (x); }
    float log10Of (float x) const noexcept
    {
        return libraryMath ? (float) std::log10 ((double) x) : fastLog10 (x);
    }
    float exp10Of (float x) const noexcept
    {
        return libraryMath ? (float) std::pow (10.0, (double) x) : fastExp10 (x);
    }
    float powOf (float x, float y) const noexcept
    {
        return libraryMath ? (float) std::pow ((double) x, (double) y) : fastPow (x, y);
    }

    static float targetOf (bool on) noexcept { return on ? 1.0f : 0.0f; }

    bool libraryMath = false;
    double phaseStep[6] {}; // per-sample advance of the width and voice modulators, radians
    double shStep = 0.0;    // per-sample advance of the shimmer's grain phase

    // The modulators do not depend on the signal: their delays and windows are worked out a run of
    // samples ahead, many sines at a time. The phase members then hold the run's last sample.
    static constexpr int modulationRun = 64;
    void modulateSpace() noexcept;
    void modulateShimmer() noexcept;
    // Puts the width phases back to the last sample used (they carry across prepare).
    void rewindWidthPhases() noexcept;

    // Lanes: width A, width B, voices 0 to 3, and two unused.
    alignas (64) double spacePhase[modulationRun][8] {};
    // Modulator by modulator, so that a vector of sines holds neighbouring samples of one modulator.
    alignas (64) double spaceArgument[6][modulationRun] {};
    alignas (64) double spaceSine[6][modulationRun] {};
    alignas (64) float spaceDelay[modulationRun][8] {}; // samples
    double widthPhaseAtRun[2] {};
    int spacePosition = modulationRun;

    alignas (64) double shArgument[2][modulationRun] {};
    alignas (64) double shSine[2][modulationRun] {};
    alignas (64) float shWeight[modulationRun][2] {};   // squared window of each grain
    alignas (64) float shDistance[modulationRun][2] {}; // read distance of each grain
    int shPosition = modulationRun;

    Pass pass;

    // The block values derived from `settings` are kept with the settings they were derived from and
    // worked out again only when one of those moved (the same inputs give the same bits): a block
    // whose parameters stand still designs no filter and takes no power. The time constants depend
    // on the rate alone and are fetched when msToCoef is bound. Not a number: not derived yet (at
    // construction, and after prepare() since every design depends on the rate).
    struct DerivedFrom
    {
        static constexpr float none = std::numeric_limits<float>::quiet_NaN();
        float air = none, lowCut = none, highCut = none, decay = none, comp = none, output = none;
    };
    DerivedFrom derivedFrom;
    BlockValues block {};
    void bindTimeConstants() noexcept;
    void deriveBlockValues() noexcept;

    // The saturator's curve for the drive it was last made for (the drive is mostly steady).
    Saturator saturator = Saturator::forDrive (0.0f);
    float saturatorDrive = 0.0f;
    float outputGain() const noexcept;
    double belowNyquist (double frequency) const noexcept;
};
} // namespace kivohall
