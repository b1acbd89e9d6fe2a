#include "Chain.h"

#include "shared/dsp/InputGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Short fixed loops over the two channels and four voices, unrolled.
#if defined(__clang__)
 #define KIVO_UNROLL _Pragma ("unroll")
#elif defined(__GNUC__)
 #define KIVO_UNROLL _Pragma ("GCC unroll 4")
#else
 #define KIVO_UNROLL
#endif

// The vectors of the modulators only live inside this file's functions.
#pragma GCC diagnostic ignored "-Wpsabi"

// The per-sample sections are used in one place each, always inlined there (KIVO_ALWAYS_INLINE).

namespace kivohall
{
namespace
{
constexpr double twoPiSingle = 6.2831854820251465; // 2·pi as the nearest float
constexpr float piSingle = 3.14159274f;

// Fixed tone filters.
constexpr double hpfHz = 90.0, bell300Hz = 300.0, bell3k5Hz = 3500.0, deEssHz = 7000.0, airHz = 11000.0;
constexpr double bell300A = 0.8659643233600653;  // 10^(-2.5 / 40)
constexpr double bell3k5A = 1.0901844923851276;  // 10^(+1.5 / 40)
constexpr double butterworthDivisor = 1.414;     // Q 0.7071
constexpr double airSlope = 0.8;

// Modulation rates in radians per second (frequency · 2·pi in single precision).
constexpr double widthRateA = 1.9477874994277955; // 0.31 Hz
constexpr double widthRateB = 1.4451326608657837; // 0.23 Hz
// The voices turn at 0.31, 0.47, 0.59 and 0.38 Hz, so their sweeps keep drifting against each
// other.
constexpr double voiceRate[4] { 1.9477874994277955, 2.9530971765518186, 3.7070794343948363, 2.3876104831695555 };
constexpr double voiceCentreMs[4] { 14.0, 19.0, 24.0, 30.0 };
// Added to the centres, the longest voice delay is 30 + 5 = 35 ms, which the 80 ms line sized in
// prepare() has to cover.
constexpr double voiceDepthMs[4] { 4.2, 4.8, 4.0, 5.0 };

// Applied once per trip through both lines, so before filtering the left repeats fall to 0.42,
// then 0.18, then 0.07 of the first.
constexpr float echoFeedback = 0.42f;

} // namespace

Chain::Chain()
{
    bindTimeConstants();
}

void Chain::bindTimeConstants() noexcept
{
    // The rate is captured by value, so a change of sampleRate reaches these coefficients only
    // when this is called again, as prepare() does.
    msToCoef = [rate = sampleRate] (double ms) { return timeConstantCoefficient (ms, rate); };
    block.attack = msToCoef (4.0);
    block.release = msToCoef (70.0);
    block.smooth = msToCoef (20.0);
    block.glide = msToCoef (150.0);
    block.deAttack = msToCoef (0.5);
    block.deBandRelease = msToCoef (25.0);
    block.deFullRelease = msToCoef (80.0);
    block.duckAttack = msToCoef (3.0);
    block.duckRelease = msToCoef (220.0);
}

void Chain::prepare (double newSampleRate)
{
    // Set before anything else: belowNyquist(), the line sizes and the time constants all read the
    // member.
    sampleRate = newSampleRate;
    limiter.prepare (sampleRate);
    reverb.prepare (sampleRate);

    hpf.designHighPass (sampleRate, belowNyquist (hpfHz), butterworthDivisor);
    // Divisors of 1.8, 1.6 and 3.0 mean a Q of 0.9 for this bell, 0.8 for the next and 1.5 for the
    // de-esser's band.
    bell300.designPeaking (sampleRate, belowNyquist (bell300Hz), 1.8, bell300A);
    bell3k5.designPeaking (sampleRate, belowNyquist (bell3k5Hz), 1.6, bell3k5A);
    deEss.designBandPass (sampleRate, belowNyquist (deEssHz), 3.0);
    for (auto* f : { &hpf, &bell300, &bell3k5, &airShelf, &deEss, &lowCutFilter, &highCutFilter })
        f->reset();
    compEnv = 0.0f;
    deEnv[0] = deEnv[1] = 0.0f;

    // The width phases have run ahead to the end of the precomputed run, so they are taken back
    // first. Marking the run as used up comes second, because the rewind reads spacePosition; it
    // makes the next sample compute fresh delays at the new rate.
    rewindWidthPhases();
    spacePosition = modulationRun;

    uniLine.prepare ((int) (0.08 * sampleRate) + 4);
    // The voices start 1.7 rad apart, so they do not sweep in step from the first sample.
    uniPhase[0] = 0.0;
    uniPhase[1] = 1.7;
    uniPhase[2] = 3.4;
    uniPhase[3] = 5.1;
    widthLine.prepare ((int) (0.06 * sampleRate) + 4);
    phaseStep[0] = widthRateA / sampleRate;
    phaseStep[1] = widthRateB / sampleRate;
    for (int i = 0; i < 4; ++i)
        phaseStep[2 + i] = voiceRate[i] / sampleRate;

    shLine.prepare ((int) (0.1 * sampleRate) + 4);
    // At 48 kHz a grain is 2160 samples and the phase advances by 1/2160 per sample. The product
    // of step and grain is 1, which is what gives shimmer() its exact octave.
    shGrain = (float) (0.045 * sampleRate);
    shStep = 1.0 / (double) shGrain;
    shLp1.coefficient = onePoleCoefficient (700.0, sampleRate);
    shLp2.coefficient = onePoleCoefficient (9000.0, sampleRate);

    // echoTargetSamples() stops at 2 s, so 2.2 s of line leaves room behind the longest delay.
    echoL.prepare ((int) (2.2 * sampleRate) + 4);
    echoR.prepare ((int) (2.2 * sampleRate) + 4);
    for (int i = 0; i < 2; ++i)
    {
        echoLp1[i].coefficient = onePoleCoefficient (280.0, sampleRate);
        echoLp2[i].coefficient = onePoleCoefficient (3200.0, sampleRate);
    }

    dcCoef = onePoleCoefficient (20.0, sampleRate);
    dcState[0] = dcState[1] = 0.0f;

    bindTimeConstants();
    // Back to not-a-number, so the next block redesigns the air shelf and any active cut filters
    // and derives the decay and compressor values again.
    derivedFrom = {};
    reset();
}

void Chain::reset() noexcept
{
    limiter.prepare (sampleRate); // same sizes as before: reuses the vectors' storage

    reverb.reset();
    widthLine.clear();
    echoL.clear();
    echoR.clear();
    uniLine.clear();
    shLine.clear();
    shLp1.state = shLp2.state = 0.0f;
    shPhase = 0.0;
    // Drops the rest of the precomputed run, so the grains restart from phase zero. The width and
    // voice modulators keep their place through a reset.
    shPosition = modulationRun;

    for (auto* f : { &hpf, &bell300, &bell3k5, &airShelf, &deEss, &lowCutFilter, &highCutFilter })
        f->reset();
    compEnv = 0.0f;
    deEnv[0] = deEnv[1] = 0.0f;
    duckEnv = 0.0f;

    // The smoothers start on their targets, so playback does not open with a fade from old values.
    // outputGain() is called directly because block.outTarget may not have been derived yet.
    sDrive = settings.drive;
    sWidth = settings.width;
    sDelay = settings.delay;
    sReverb = settings.reverb;
    sShimmer = settings.shimmer;
    sectionGain[0] = targetOf (settings.toneOn);
    sectionGain[1] = targetOf (settings.spaceOn);
    sectionGain[2] = targetOf (settings.echoOn);
    sectionGain[3] = targetOf (settings.verbOn);
    sUnison = targetOf (settings.unison);
    sMix = settings.mix;
    sOut = outputGain();
    // Negative means no delay time yet. The target needs the tempo, which arrives with process(),
    // and the first block then jumps to it instead of gliding up from zero.
    sDelayTime = -1.0f;
}

// At a rate of 8 kHz, for example, the 7 kHz band-pass is designed at 3.6 kHz, while the 3.5 kHz
// bell stays where it is.
double Chain::belowNyquist (double frequency) const noexcept
{
    // At or above half the rate the cookbook's alpha turns negative and the section is unstable
    // (the 7 kHz band-pass below 14 kHz, the 11 kHz shelf below 22 kHz): such a filter is designed
    // at 0.45 × the rate instead, like the high cut. Every rate from 22.05 kHz up is unaffected.
    return frequency < 0.5 * sampleRate ? frequency : 0.45 * sampleRate;
}

float Chain::outputGain() const noexcept
{
    return std::pow (10.0f, settings.output / 20.0f);
}

double Chain::echoSeconds (const Settings& s, double bpm) noexcept
{
    if (! s.delaySync)
        return s.delayMs * 0.001;
    const double t = (bpm > 300.0 || bpm < 30.0) ? 120.0 : bpm;
    return beats[std::clamp (s.delayDiv, 0, 4)] * 60.0 / t;
}

double Chain::tailSeconds (const Settings& s, double bpm) noexcept
{
    // The fixed delays on the way out: the reverb's pre-delay and diffusers, the filters, the
    // limiter's look-ahead.
    double seconds = 0.1;

    // The echo goes left, right, and back left echoFeedback quieter (its filters only take more): a
    // full-scale input's last repeats above -90 dB end after 2·(k + 1) delay times, k the round trips
    // it takes to fall 90 dB.
    if (s.echoOn && s.delay > 0.0f)
    {
        const double roundTrips = std::ceil (std::log (std::pow (10.0, -90.0 / 20.0)) / std::log ((double) echoFeedback));
        seconds += 2.0 * roundTrips * std::clamp (echoSeconds (s, bpm), 0.02, 2.0);
    }

    // The reverb hears the input and the last echoes; its decay time is the time to fall 60 dB.
    if (s.verbOn && (s.reverb > 0.0f || s.shimmer > 0.0f))
        seconds += 1.5 * std::max (s.decay, 0.2f);

    return seconds;
}

float Chain::echoTargetSamples (double bpm) const noexcept
{
    const double seconds = echoSeconds (settings, bpm);

    const float d = (float) (seconds * sampleRate);
    const float lo = (float) (0.02 * sampleRate);
    const float hi = (float) (2.0 * sampleRate);
    return d < lo ? lo : std::min (hi, d);
}

namespace
{
// One smoother's path over a pass: value += (target - value)·c per sample. Once a step leaves the
// value's bits unchanged every later step does too, so the rest of the path is filled at once.
void smoothPath (float& value, float target, float c, float* path, int count) noexcept
{
    for (int n = 0; n < count; ++n)
    {
        const float next = value + (target - value) * c;
        path[n] = next;
        // The bits are compared instead of the values because 0.0 and -0.0 compare equal, and
        // filling early with one of them could differ from stepping on.
        std::uint32_t before, after;
        std::memcpy (&before, &value, sizeof (before));
        std::memcpy (&after, &next, sizeof (after));
        value = next;
        if (before == after)
        {
            std::fill (path + n + 1, path + count, next);
            return;
        }
    }
}
} // namespace

void Chain::smooth (const BlockValues& v, int count) noexcept
{
    // All paths share the 20 ms coefficient. Entries from count onward keep what an earlier pass
    // left there, so later stages must stop at count too.
    const float c = v.smooth;
    smoothPath (sDrive, settings.drive, c, pass.drive, count);
    smoothPath (sWidth, settings.width, c, pass.width, count);
    smoothPath (sDelay, settings.delay, c, pass.delay, count);
    smoothPath (sReverb, settings.reverb, c, pass.reverb, count);
    smoothPath (sShimmer, settings.shimmer, c, pass.shimmer, count);
    for (int i = 0; i < 4; ++i)
        smoothPath (sectionGain[i], v.targetGain[i], c, pass.gain[i], count);
    smoothPath (sUnison, v.targetUnison, c, pass.unison, count);
    smoothPath (sMix, settings.mix, c, pass.mix, count);
    smoothPath (sOut, v.outTarget, c, pass.out, count);
}

// The tone section's steps for one sample of the pass, each with its own state.
KIVO_ALWAYS_INLINE void Chain::highPassStep (const float* left, const float* right, int n) noexcept
{
    // A non-finite or absurdly large host sample would poison every line and filter state: it counts as silence.
    const Stereo x { kivo::usableInput (left[n]), kivo::usableInput (right[n]) };
    pass.x[n] = x;
    const Stereo y = pass.y[n] = hpf.process (x);
    pass.peak[n] = std::max (std::max (std::abs (y[0]), std::abs (y[1])), 0.000001f);
}

// Feed-forward compressor with a 6 dB soft knee; the envelope follows the gain reduction in dB.
KIVO_ALWAYS_INLINE void Chain::compressorStep (const BlockValues& v, int n) noexcept
{
    const float level = 20.0f * pass.level[n];
    const float g = kneeReduction (level - v.threshold, v.slope);
    compEnv += (g - compEnv) * (compEnv < g ? v.attack : v.release);
    pass.negEnv[n] = -compEnv / 20.0f;
}

// De-esser: turn down only the 7 kHz band when it is loud against the whole signal.
KIVO_ALWAYS_INLINE bool Chain::deEssStep (const BlockValues& v, int n) noexcept
{
    const Stereo c = pass.c[n] = pass.y[n] * pass.reduction[n] * v.makeUp;
    const Stereo b = pass.b[n] = deEss.process (c);
    const float peakBand = std::max (std::abs (b[0]), std::abs (b[1]));
    const float peakFull = std::max (std::abs (c[0]), std::abs (c[1]));
    deEnv[0] += (peakBand - deEnv[0]) * (deEnv[0] < peakBand ? v.deAttack : v.deBandRelease);
    deEnv[1] += (peakFull - deEnv[1]) * (deEnv[1] < peakFull ? v.deAttack : v.deFullRelease);
    const float reference = 0.4f * deEnv[1];
    const bool acts = deEnv[0] > 0.00001f && deEnv[0] > reference;
    pass.deEssing[n] = acts;
    pass.ratio[n] = acts ? reference / deEnv[0] : 1.0f;
    return acts;
}

// The de-essed band taken down, the bells and the air shelf, and the saturator's argument.
KIVO_ALWAYS_INLINE void Chain::shapeStep (int n) noexcept
{
    const float h = pass.deEssing[n] ? std::max (pass.power[n], 0.35f) : 1.0f;
    if (pass.drive[n] != saturatorDrive)
    {
        saturator = Saturator::forDrive (pass.drive[n], [this] (float arg) { return tanhOf (arg); });
        saturatorDrive = pass.drive[n];
    }
    const Stereo d = pass.c[n] - pass.b[n] * (1.0f - h);
    const Stereo e = airShelf.process (bell3k5.process (bell300.process (d)));
    pass.argument[n] = saturator.gain * e + saturator.bias;
    pass.offset[n] = saturator.offset;
    pass.norm[n] = saturator.norm;
}

// The logarithms, powers and tanh of the samples from `begin` to `end`, many at a time.
void Chain::levels (int begin, int end) noexcept
{
    if (libraryMath)
        for (int n = begin; n < end; ++n)
            pass.level[n] = log10Of (pass.peak[n]);
    else
        fastLog10Array (pass.peak + begin, pass.level + begin, end - begin);
}

void Chain::reductions (int begin, int end) noexcept
{
    if (libraryMath)
        for (int n = begin; n < end; ++n)
            pass.reduction[n] = exp10Of (pass.negEnv[n]);
    else
        fastExp10Array (pass.negEnv + begin, pass.reduction + begin, end - begin);
}

void Chain::powers (int begin, int end) noexcept
{
    if (libraryMath)
        for (int n = begin; n < end; ++n)
            pass.power[n] = pass.deEssing[n] ? powOf (pass.ratio[n], 0.7f) : 1.0f;
    else
        fastPowArray (pass.ratio + begin, 0.7f, pass.power + begin, end - begin);
}

void Chain::curves (int begin, int end) noexcept
{
    // Both channels of each sample lie side by side.
    const float* const arguments = reinterpret_cast<const float*> (pass.argument) + 2 * begin;
    float* const curve = reinterpret_cast<float*> (pass.curve) + 2 * begin;
    if (libraryMath)
        for (int i = 0; i < 2 * (end - begin); ++i)
            curve[i] = tanhOf (arguments[i]);
    else
        fastTanhArray (arguments, curve, 2 * (end - begin));
}

// The tone section over a pass, up to the saturator's curve (the DC removal and the crossfade with
// the high-passed input follow sample by sample in process()). Each step is a recursion, so a loop
// of one step over the samples waits on itself; the pass is taken in two halves, and each loop runs
// one step over the second half beside the next step over the first, two recursions at once. Every
// step still sees its samples in order.
KIVO_VECTOR_CLONES
void Chain::tone (const BlockValues& v, const float* left, const float* right, int count) noexcept
{
    const int h = count / 2; // the first half; the second is [h, count), one longer for an odd count

    for (int n = 0; n < h; ++n)
        highPassStep (left, right, n);
    levels (0, h);
    for (int i = 0; i < h; ++i)
    {
        highPassStep (left, right, h + i);
        compressorStep (v, i);
    }
    for (int n = 2 * h; n < count; ++n)
        highPassStep (left, right, n);
    levels (h, count);
    reductions (0, h);

    bool deEssingFirst = false, deEssingSecond = false;
    for (int i = 0; i < h; ++i)
    {
        compressorStep (v, h + i);
        deEssingFirst = deEssStep (v, i) || deEssingFirst;
    }
    for (int n = 2 * h; n < count; ++n)
        compressorStep (v, n);
    reductions (h, count);
    if (deEssingFirst)
        powers (0, h);

    for (int i = 0; i < h; ++i)
    {
        deEssingSecond = deEssStep (v, h + i) || deEssingSecond;
        shapeStep (i);
    }
    for (int n = 2 * h; n < count; ++n)
        deEssingSecond = deEssStep (v, n) || deEssingSecond;
    if (deEssingSecond)
        powers (h, count);
    curves (0, h);

    for (int n = h; n < count; ++n)
        shapeStep (n);
    curves (h, count);
}

void Chain::rewindWidthPhases() noexcept
{
    // spacePosition is the next unused row, so after ten samples the last phase used is in row 9.
    // If the run is used up, the members already hold the right phase.
    if (spacePosition < modulationRun)
        for (int k = 0; k < 2; ++k)
            widthPhase[k] = spacePosition == 0 ? widthPhaseAtRun[k] : spacePhase[spacePosition - 1][k];
}

KIVO_VECTOR_CLONES
void Chain::modulateSpace() noexcept
{
    // The six modulators as lanes (four at a time: comparisons of wider vectors would be split lane
    // by lane on AVX2); each phase advances and wraps on its own.
    using Doubles = double __attribute__ ((vector_size (32)));
    widthPhaseAtRun[0] = widthPhase[0];
    widthPhaseAtRun[1] = widthPhase[1];
    double start[8] { widthPhase[0], widthPhase[1], uniPhase[0], uniPhase[1], uniPhase[2], uniPhase[3], 0.0, 0.0 };
    const double steps[8] { phaseStep[0], phaseStep[1], phaseStep[2], phaseStep[3], phaseStep[4], phaseStep[5], 0.0, 0.0 };
    const double offsets[8] { 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 }; // width B runs 1 rad ahead
    // Both halves in one loop: two independent chains of additions instead of one twice as long.
    Doubles low, high, stepLow, stepHigh, offsetLow, offsetHigh;
    std::memcpy (&low, start, sizeof (low));
    std::memcpy (&high, start + 4, sizeof (high));
    std::memcpy (&stepLow, steps, sizeof (stepLow));
    std::memcpy (&stepHigh, steps + 4, sizeof (stepHigh));
    std::memcpy (&offsetLow, offsets, sizeof (offsetLow));
    std::memcpy (&offsetHigh, offsets + 4, sizeof (offsetHigh));
    const Doubles wrap = Doubles {} + twoPiSingle;
    for (int n = 0; n < modulationRun; ++n)
    {
        low += stepLow;
        high += stepHigh;
        low = low > wrap ? low - wrap : low;
        high = high > wrap ? high - wrap : high;
        const Doubles argumentLow = low + offsetLow, argumentHigh = high + offsetHigh;
        std::memcpy (spacePhase[n], &low, sizeof (low));
        std::memcpy (spacePhase[n] + 4, &high, sizeof (high));
        for (int k = 0; k < 4; ++k)
            spaceArgument[k][n] = argumentLow[k];
        for (int k = 0; k < 2; ++k)
            spaceArgument[4 + k][n] = argumentHigh[k];
    }
    std::memcpy (start, &low, sizeof (low));
    std::memcpy (start + 4, &high, sizeof (high));
    widthPhase[0] = start[0];
    widthPhase[1] = start[1];
    for (int i = 0; i < 4; ++i)
        uniPhase[i] = start[2 + i];

    if (libraryMath)
        for (int k = 0; k < 6; ++k)
            for (int n = 0; n < modulationRun; ++n)
                spaceSine[k][n] = std::sin (spaceArgument[k][n]);
    else
        fastSinArray (spaceArgument[0], spaceSine[0], 6 * modulationRun);

    // (centre + depth · sin) · scale: seconds times the rate for the width taps, milliseconds times
    // 0.001 · rate for the voices.
    const double msToSamples = 0.001 * sampleRate;
    using Doubles8 = double __attribute__ ((vector_size (64)));
    using Floats = float __attribute__ ((vector_size (32)));
    const Doubles8 centre { 0.017, 0.024, voiceCentreMs[0], voiceCentreMs[1], voiceCentreMs[2], voiceCentreMs[3], 0.0, 0.0 };
    const Doubles8 depth { 0.0012, 0.0015, voiceDepthMs[0], voiceDepthMs[1], voiceDepthMs[2], voiceDepthMs[3], 0.0, 0.0 };
    const Doubles8 scale { sampleRate, sampleRate, msToSamples, msToSamples, msToSamples, msToSamples, 0.0, 0.0 };
    for (int n = 0; n < modulationRun; ++n)
    {
        Doubles8 sine {};
        for (int k = 0; k < 6; ++k)
            sine[k] = spaceSine[k][n];
        const Floats delay = __builtin_convertvector ((centre + depth * sine) * scale, Floats);
        std::memcpy (spaceDelay[n], &delay, sizeof (delay));
    }
    spacePosition = 0;
}

// Where the space section's six taps and the shimmer's two grains read in each sample of the pass,
// worked out for the whole pass at once as DelayLine::read finds them: the sample at or below each
// tap's position, the next one and the fraction between them. The lines' write indices advance by
// one a sample.
KIVO_VECTOR_CLONES
void Chain::planTaps (int count) noexcept
{
    using Floats8 = float __attribute__ ((vector_size (32)));
    using Ints8 = int __attribute__ ((vector_size (32)));
    const int mW = widthLine.mask, mU = uniLine.mask, mS = shLine.mask;
    const Ints8 mask { mW, mW, mU, mU, mU, mU, mS, mS };
    for (int n = 0; n < count; ++n)
    {
        if (spacePosition == modulationRun)
            modulateSpace();
        if (shPosition == modulationRun)
            modulateShimmer();
        Floats8 distance;
        std::memcpy (&distance, spaceDelay[spacePosition++], sizeof (distance));
        distance[6] = shDistance[shPosition][0];
        distance[7] = shDistance[shPosition][1];
        pass.grainWeight[n][0] = shWeight[shPosition][0];
        pass.grainWeight[n][1] = shWeight[shPosition][1];
        ++shPosition;

        const int wW = (widthLine.writeIndex + n + 1) & mW, wU = (uniLine.writeIndex + n + 1) & mU;
        const int wS = (shLine.writeIndex + n + 1) & mS;
        const Ints8 writeIndex { wW, wW, wU, wU, wU, wU, wS, wS };
        const Floats8 position = __builtin_convertvector (writeIndex, Floats8) - distance;
        Ints8 whole = __builtin_convertvector (position, Ints8);
        whole += (Ints8) (__builtin_convertvector (whole, Floats8) > position); // a step down where truncation rounded up
        const Floats8 fraction = position - __builtin_convertvector (whole, Floats8);
        const Ints8 first = whole & mask, second = (whole + 1) & mask;
        std::memcpy (pass.tapFirst[n], &first, sizeof (first));
        std::memcpy (pass.tapSecond[n], &second, sizeof (second));
        std::memcpy (pass.tapFraction[n], &fraction, sizeof (fraction));
    }
}

// A tap of the plan: the line's value between the two samples the plan found.
KIVO_ALWAYS_INLINE float Chain::planned (const DelayLine& line, int n, int k) const noexcept
{
    const float a = line.buffer[(size_t) pass.tapFirst[n][k]];
    return a + pass.tapFraction[n][k] * (line.buffer[(size_t) pass.tapSecond[n][k]] - a);
}

KIVO_ALWAYS_INLINE void Chain::space (int n, float m, float width, float unison, float spaceGain, Stereo& w, Stereo& u) noexcept
{
    widthLine.write (m);
    uniLine.write (m);

    float voice[4];
    KIVO_UNROLL
    for (int i = 0; i < 4; ++i)
        voice[i] = planned (uniLine, n, 2 + i);
    const float tapA = planned (widthLine, n, 0);
    const float tapB = planned (widthLine, n, 1);

    const float gW = width * 0.55f * spaceGain;
    const float gU = unison * 0.5f * spaceGain;
    w = Stereo { tapA, tapB } * gW;
    u = Stereo { voice[0] + 0.924f * voice[2] + 0.383f * voice[3], voice[1] + 0.383f * voice[2] + 0.924f * voice[3] } * gU;
}

KIVO_ALWAYS_INLINE Stereo Chain::echo (const BlockValues& v, float m, float send) noexcept
{
    sDelayTime += (v.echoTarget - sDelayTime) * v.glide;

    const float dL = echoL.read ((float) echoL.writeIndex - sDelayTime);
    const float dR = echoR.read ((float) echoR.writeIndex - sDelayTime);

    // Each pass is band-limited: a first-order high-pass at 280 Hz, then a low-pass at 3.2 kHz.
    const float xL = send * m + echoFeedback * dR;
    const float hL = xL - echoLp1[0].process (xL);
    echoL.write (echoLp2[0].process (hL));

    const float xR = dL;
    const float hR = xR - echoLp1[1].process (xR);
    echoR.write (echoLp2[1].process (hR));

    return Stereo { dL, dR };
}

// Prepares the windows and read distances of the next 64 samples, carrying on from shPhase.
void Chain::modulateShimmer() noexcept
{
    // Two overlapping 45 ms grains, half a grain apart.
    float phi[2][modulationRun];
    double p = shPhase;
    for (int n = 0; n < modulationRun; ++n)
    {
        p += shStep;
        if (p >= 1.0)
            p -= 1.0;
        double second = p + 0.5;
        if (second >= 1.0)
            second -= 1.0;
        phi[0][n] = (float) p;
        phi[1][n] = (float) second;
    }
    shPhase = p;

    for (int k = 0; k < 2; ++k)
        for (int n = 0; n < modulationRun; ++n)
            shArgument[k][n] = (double) (piSingle * phi[k][n]);
    if (libraryMath)
        for (int k = 0; k < 2; ++k)
            for (int n = 0; n < modulationRun; ++n)
                shSine[k][n] = std::sin (shArgument[k][n]);
    else
        fastSinArray (shArgument[0], shSine[0], 2 * modulationRun);

    for (int n = 0; n < modulationRun; ++n)
        for (int k = 0; k < 2; ++k)
        {
            const float window = (float) shSine[k][n];
            // Squared sines half a grain apart add up to 1, so the overlap keeps a steady level:
            // at phase 0.25 both weights are 0.5.
            shWeight[n][k] = window * window;
            // The distance shrinks by one sample per sample, from a full grain down to 1, then
            // jumps back. The jump falls where the window is zero, so it is not heard.
            shDistance[n][k] = shGrain * (1.0f - phi[k][n]) + 1.0f;
        }
    shPosition = 0;
}

KIVO_ALWAYS_INLINE float Chain::shimmer (int n, float m) noexcept
{
    // The read point moves at twice the write speed: one octave up.
    shLine.write (m);

    float s = 0.0f;
    for (int k = 0; k < 2; ++k)
        s += pass.grainWeight[n][k] * planned (shLine, n, 6 + k);

    const float h = s - shLp1.process (s);
    return shLp2.process (h);
}

void Chain::deriveBlockValues() noexcept
{
    // True when the setting differs from the one last derived from (always, when none was).
    const auto moved = [] (float now, float& before)
    {
        // Not-a-number equals nothing, itself included, so a value that was never derived counts
        // as changed.
        const bool changed = ! (now == before);
        before = now;
        return changed;
    };

    if (moved (settings.decay, derivedFrom.decay))
        reverb.setDecay (settings.decay);
    if (moved (settings.air, derivedFrom.air))
        airShelf.designHighShelf (sampleRate, belowNyquist (airHz), 7.0 * (double) settings.air, airSlope);

    // A cut filter that is off keeps its old coefficients; it is designed again when it is on at
    // another frequency than the one it was last designed for.
    lowCutOn = settings.lowCut > 21.0f;
    highCutOn = settings.highCut < 19500.0f;
    // While the filter is off, the test stops before moved() and the remembered frequency stays
    // the one last designed for.
    if (lowCutOn && moved (settings.lowCut, derivedFrom.lowCut))
        lowCutFilter.designHighPass (sampleRate, settings.lowCut, butterworthDivisor);
    if (highCutOn && moved (settings.highCut, derivedFrom.highCut))
        highCutFilter.designLowPass (sampleRate, std::min ((double) settings.highCut, 0.45 * sampleRate), butterworthDivisor);

    if (moved (settings.comp, derivedFrom.comp))
    {
        const float q = settings.comp;
        // At comp 0.5 the threshold is -20 dB, the ratio 3.25 and the slope 0.69. A full-scale
        // signal would lose about 13.8 dB, and the make-up returns 45 percent of that, about 6.2
        // dB or a factor of 2.05.
        block.threshold = -20.0f * q - 10.0f;
        const float ratio = 1.5f + 3.5f * q;
        block.slope = 1.0f - 1.0f / ratio;
        block.makeUp = std::pow (10.0f, (block.threshold * -0.45f * block.slope) / 20.0f);
    }
    if (moved (settings.output, derivedFrom.output))
        block.outTarget = outputGain();
}

KIVO_VECTOR_CLONES
void Chain::process (float* left, float* right, int numSamples, double bpm) noexcept
{
    deriveBlockValues();

    BlockValues& v = block;
    v.echoTarget = echoTargetSamples (bpm);
    if (sDelayTime < 0.0f)
        sDelayTime = v.echoTarget;
    v.targetGain[0] = targetOf (settings.toneOn);
    v.targetGain[1] = targetOf (settings.spaceOn);
    v.targetGain[2] = targetOf (settings.echoOn);
    v.targetGain[3] = targetOf (settings.verbOn);
    v.targetUnison = targetOf (settings.unison);

    for (int start = 0; start < numSamples; start += passLength)
    {
        const int count = std::min (passLength, numSamples - start);
        float* const outLeft = left + start;
        float* const outRight = right + start;
        smooth (v, count);
        planTaps (count);
        tone (v, outLeft, outRight, count);

        Stereo dc = loadStereo (dcState);
        for (int n = 0; n < count; ++n)
        {
            // The tone section's end: DC removal and the crossfade with the high-passed input.
            const Stereo saturated = (pass.curve[n] - pass.offset[n]) * pass.norm[n];
            dc += (saturated - dc) * dcCoef;
            const Stereo t = pass.t[n] = pass.y[n] + ((saturated - dc) - pass.y[n]) * pass.gain[0][n];
            const float m = 0.5f * (t[0] + t[1]);

            space (n, m, pass.width[n], pass.unison[n], pass.gain[1][n], pass.w[n], pass.u[n]);
            const Stereo d = pass.d[n] = echo (v, m, pass.delay[n]);

            const float a = std::abs (m);
            duckEnv += (a - duckEnv) * (duckEnv < a ? v.duckAttack : v.duckRelease);
            const float shimmered = shimmer (n, m);
            pass.reverbIn[n] = pass.reverb[n] * (m + 0.25f * (d[0] + d[1])) + 0.9f * pass.shimmer[n] * shimmered;
            pass.duck[n] = 1.0f - 0.5f * std::min (6.0f * duckEnv, 1.0f);
        }
        storeStereo (dcState, dc);

        reverb.process (pass.reverbIn, pass.wet[0], pass.wet[1], count);

        for (int n = 0; n < count; ++n)
        {
            const float verbScale = 0.9f * pass.duck[n] * pass.gain[3][n];
            const float mix = pass.mix[n];
            const Stereo wet { pass.wet[0][n], pass.wet[1][n] };
            const Stereo s = pass.t[n] + pass.w[n] + pass.u[n] + pass.gain[2][n] * pass.d[n] + verbScale * wet;
            Stereo z = pass.x[n] * (1.0f - mix) + s * mix;
            if (lowCutOn)
                z = lowCutFilter.process (z);
            if (highCutOn)
                z = highCutFilter.process (z);
            z = z * pass.out[n];

            limiter.process (z[0], z[1], outLeft[n], outRight[n]);
        }
    }
}
} // namespace kivohall
