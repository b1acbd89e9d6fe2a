#include "Vocoder.h"

#include "shared/dsp/VectorClones.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double lowestCentre = 120.0;
constexpr double centreSpan = 75.0;               // the top band sits at 120 × 75 = 9000 Hz
constexpr double spanOctaves = 6.22881869049588;  // log2 (75)
constexpr double halfLn2 = 0.34657359027997264;
constexpr double qFactor = 0.9;
constexpr double minQ = 0.7, maxQ = 12.0;
constexpr double highestFraction = 0.45;          // no section is tuned above 0.45 × the rate
constexpr double sibilanceFrequency = 5500.0;
constexpr float noiseThreshold = 0.003f;
constexpr float noiseScale = 2.5f;
constexpr float fadeSeconds = 0.006f;
constexpr int laneWidth = 8;                      // bands are processed in groups of this many

// The value rounded to single precision and widened again, between two sections of a filter. GCC 12's
// block vectoriser, pairing the left and right noise filters, has been seen to drop this round trip in
// both lanes; the empty asm makes the float a value of its own, which no optimisation can skip.
inline double throughFloat (double v) noexcept
{
    float f = (float) v;
#if defined(__GNUC__) && defined(__x86_64__)
    asm ("" : "+x" (f));
#elif defined(__GNUC__) && defined(__aarch64__)
    asm ("" : "+w" (f));
#endif
    return (double) f;
}

// The lane loop: one step of all six stages and the envelope of every band. Each lane does exactly
// the arithmetic of a single band, so the results do not depend on how many lanes run at once.
template <typename Lanes>
inline void stepLanes (Lanes& l, float x, float cL, float cR, float attack, float release, int count) noexcept
{
    const double xm = (double) x, xl = (double) cL, xr = (double) cR;

    for (int i = 0; i < count; ++i)
    {
        // Band-pass section with b1 = 0 and b2 = -b0: y = b0·x + z1; z1 = z2 - a1·y; z2 = -b0·x - a2·y.
        const auto section = [&] (int stage, double b0, double a1, double a2, double in) noexcept
        {
            const double p = b0 * in;
            const double y = p + l.z1[stage][i];
            l.z1[stage][i] = l.z2[stage][i] - a1 * y;
            l.z2[stage][i] = -p - a2 * y;
            return y;
        };

        const double mb0 = l.modB0[i], ma1 = l.modA1[i], ma2 = l.modA2[i];
        const double cb0 = l.carB0[i], ca1 = l.carA1[i], ca2 = l.carA2[i];

        const double m1 = (double) (float) section (0, mb0, ma1, ma2, xm);
        const float a = std::abs ((float) section (1, mb0, ma1, ma2, m1));

        float e = l.env[i];
        e += (a - e) * (a > e ? attack : release);
        l.env[i] = e;

        const double left1 = (double) (float) section (2, cb0, ca1, ca2, xl);
        const float left = (float) section (3, cb0, ca1, ca2, left1);
        const double right1 = (double) (float) section (4, cb0, ca1, ca2, xr);
        const float right = (float) section (5, cb0, ca1, ca2, right1);

        const float gain = e * l.weight[i];
        l.outLeft[i] = left * gain;
        l.outRight[i] = right * gain;
    }
}

// The sum of `count` band outputs (a whole number of groups of eight), taken in lanes: the groups
// added lane by lane, one after the other, then the eight lanes pairwise (j and j + 4, j and j + 2,
// then the last two). A chain of 32 additions one after the other would hold up every sample; the
// order is fixed, so every vector unit gives the same bits.
inline float sumInLanes (const float* out, int count) noexcept
{
    float lane[laneWidth];
    for (int j = 0; j < laneWidth; ++j)
        lane[j] = out[j];
    for (int group = laneWidth; group < count; group += laneWidth)
        for (int j = 0; j < laneWidth; ++j)
            lane[j] += out[group + j];
    float half[4], quarter[2];
    for (int j = 0; j < 4; ++j)
        half[j] = lane[j] + lane[j + 4];
    for (int j = 0; j < 2; ++j)
        quarter[j] = half[j] + half[j + 2];
    return quarter[0] + quarter[1];
}
} // namespace

// The bank dominates the engine's cost.
KIVO_VECTOR_CLONES
void Vocoder::runBandsOver (const float* x, const float* cL, const float* cR, float* sumLeft, float* sumRight, int n) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        stepLanes (lanes, x[s], cL[s], cR[s], envAttack, envRelease, activeLanes);
        sumLeft[s] = sumInLanes (lanes.outLeft, activeLanes);
        sumRight[s] = sumInLanes (lanes.outRight, activeLanes);
    }
}

Vocoder::Biquad Vocoder::bandPass (double frequency, double quality, double rate) noexcept
{
    const double w0 = 2.0 * pi * frequency / rate;
    const double alpha = std::sin (w0) / (2.0 * quality);
    const double a0 = 1.0 + alpha;
    Biquad s;
    s.b0 = alpha / a0;
    s.b1 = 0.0;
    s.b2 = -alpha / a0;
    s.a1 = -2.0 * std::cos (w0) / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

Vocoder::Biquad Vocoder::highPass (double frequency, double rate) noexcept
{
    const double w0 = 2.0 * pi * frequency / rate;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / 1.414;
    const double a0 = 1.0 + alpha;
    Biquad s;
    s.b0 = (1.0 + cosw) / 2.0 / a0;
    s.b1 = -(1.0 + cosw) / a0;
    s.b2 = s.b0;
    s.a1 = -2.0 * cosw / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

float Vocoder::coefficientForMs (float ms) const noexcept
{
    return 1.0f - std::exp (-1.0f / (ms * 0.001f * (float) sampleRate));
}

void Vocoder::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    fadeStep = 1.0f / (fadeSeconds * (float) sampleRate);

    applyBands (numBands);

    makeClarityCoefficients (lastClarity);

    // At low rates 5.5 kHz may lie above the Nyquist frequency, where the design is unstable.
    const auto hp = highPass (std::min (sibilanceFrequency, highestFraction * sampleRate), sampleRate);
    for (auto* stages : { &sibilanceHp, &noiseHpLeft, &noiseHpRight })
        for (auto& s : *stages)
            s = hp;
    hfEnv = 0.0f;

    prepared = true;
}

void Vocoder::applyBands (int count) noexcept
{
    const int n = std::clamp (count, 2, maxBands);
    numBands = n;

    q = std::clamp (qFactor / (2.0 * std::sinh (halfLn2 * spanOctaves / (n - 1))), minQ, maxQ);

    for (int i = 0; i < n; ++i)
    {
        const double position = (double) i / (n - 1);
        centreFreq[(size_t) i] = lowestCentre * std::pow (centreSpan, position);
        bandWeight[(size_t) i] = (float) (1.0 + 1.5 * i / (n - 1));
    }

    const float scale = (float) n * 0.0625f;
    makeupGain = std::sqrt (scale) * 18.0f * std::pow (10.0f, std::log2 (scale) * 1.7f / 20.0f);

    activeLanes = std::min (maxBands, (n + laneWidth - 1) / laneWidth * laneWidth);

    for (int i = 0; i < maxBands; ++i)
    {
        // Lanes past the band count carry all-zero sections: they stay silent and are never summed.
        Biquad mod { 0, 0, 0, 0, 0, 0, 0 };
        if (i < n)
            // The modulator bands also respect the ceiling, so that the top bands stay below the
            // Nyquist frequency at low sample rates.
            mod = bandPass (std::min (highestFraction * sampleRate, centreFreq[(size_t) i]), q, sampleRate);
        lanes.modB0[i] = mod.b0;
        lanes.modA1[i] = mod.a1;
        lanes.modA2[i] = mod.a2;
        lanes.weight[i] = i < n ? bandWeight[(size_t) i] : 0.0f;
        lanes.env[i] = 0.0f;
        for (int s = 0; s < 6; ++s)
            lanes.z1[s][i] = lanes.z2[s][i] = 0.0;
    }
    designCarrierSections();
}

void Vocoder::designCarrierSections() noexcept
{
    const double ratio = std::pow (2.0, (double) lastFormant / 12.0);
    for (int i = 0; i < maxBands; ++i)
    {
        Biquad car { 0, 0, 0, 0, 0, 0, 0 };
        if (i < numBands)
            car = bandPass (std::min (highestFraction * sampleRate, ratio * centreFreq[(size_t) i]), q, sampleRate);
        lanes.carB0[i] = car.b0;
        lanes.carA1[i] = car.a1;
        lanes.carA2[i] = car.a2;
    }
}

void Vocoder::requestBands (int count) noexcept
{
    const int n = std::clamp (count, 2, maxBands);
    if (! prepared)
    {
        numBands = n;
        return;
    }
    if (n != numBands)
        pendingBands = n;
    else if (pendingBands >= 0)
        pendingBands = -1;
}

void Vocoder::setClarity (float clarity) noexcept
{
    if (clarity == lastClarity)
        return;
    lastClarity = clarity;
    makeClarityCoefficients (clarity);
}

void Vocoder::makeClarityCoefficients (float clarity) noexcept
{
    envAttack = coefficientForMs (8.0f - 7.0f * clarity);
    envRelease = coefficientForMs (90.0f - 72.0f * clarity);
    hfAttack = coefficientForMs (0.5f);
    hfRelease = coefficientForMs (10.0f);
    sibilanceAmount = clarity * 0.85f + 0.15f;
}

void Vocoder::setFormant (float semitones) noexcept
{
    if (semitones == lastFormant)
        return;
    lastFormant = semitones;
    designCarrierSections();
}

float Vocoder::nextNoise() noexcept
{
    // The 48-bit linear congruential generator of the drand48 family.
    noiseSeed = (noiseSeed * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
    const auto u = (std::uint32_t) (noiseSeed >> 16);
    const float v = std::min ((float) u * 2.3283064e-10f, 0.99999988f);
    return 2.0f * v - 1.0f;
}

// A change of band count fades out, rebuilds the bank at silence, then fades back in.
inline void Vocoder::stepFade() noexcept
{
    if (pendingBands >= 0)
    {
        fadeGain -= fadeStep;
        if (fadeGain <= 0.0f)
        {
            fadeGain = 0.0f;
            applyBands (pendingBands);
            pendingBands = -1;
        }
    }
    else if (fadeGain < 1.0f)
    {
        fadeGain = std::min (1.0f, fadeGain + fadeStep);
    }
}

Vocoder::Frame Vocoder::processSample (float x, float cL, float cR, float gate) noexcept
{
    stepFade();

    // The lanes past the band count add nothing: their outputs are zero.
    float sumLeft = 0.0f, sumRight = 0.0f;
    runBandsOver (&x, &cL, &cR, &sumLeft, &sumRight, 1);
    return finishSample (x, sumLeft, sumRight, gate);
}

void Vocoder::processSpan (const float* x, const float* cL, const float* cR, const float* gate, float* outLeft,
                           float* outRight, int n) noexcept
{
    // While the band count changes, the bank is rebuilt in the middle of a span: sample by sample.
    if (pendingBands >= 0)
    {
        for (int s = 0; s < n; ++s)
        {
            const auto out = processSample (x[s], cL[s], cR[s], gate != nullptr ? gate[s] : 1.0f);
            outLeft[s] = out.left;
            outRight[s] = out.right;
        }
        return;
    }

    float sumLeft[maxSpan], sumRight[maxSpan];
    runBandsOver (x, cL, cR, sumLeft, sumRight, n);
    for (int s = 0; s < n; ++s)
    {
        stepFade(); // no change of band count is pending here: at most the fade back in
        const auto out = finishSample (x[s], sumLeft[s], sumRight[s], gate != nullptr ? gate[s] : 1.0f);
        outLeft[s] = out.left;
        outRight[s] = out.right;
    }
}

inline Vocoder::Frame Vocoder::finishSample (float x, float sumLeft, float sumRight, float gate) noexcept
{
    const float h = std::abs ((float) sibilanceHp[1].process (throughFloat (sibilanceHp[0].process ((double) x))));
    hfEnv += (h - hfEnv) * (h > hfEnv ? hfAttack : hfRelease);

    const float drawLeft = nextNoise();
    const float drawRight = nextNoise();
    const float noiseLeft = (float) noiseHpLeft[1].process (throughFloat (noiseHpLeft[0].process ((double) drawLeft)));
    const float noiseRight = (float) noiseHpRight[1].process (throughFloat (noiseHpRight[0].process ((double) drawRight)));

    const float hfAmount = std::max (hfEnv - noiseThreshold, 0.0f) * sibilanceAmount * noiseScale;

    return { fadeGain * (makeupGain * sumLeft + gate * hfAmount * noiseLeft),
             fadeGain * (makeupGain * sumRight + gate * hfAmount * noiseRight) };
}

void Vocoder::publishLevels() noexcept
{
    for (int i = 0; i < numBands; ++i)
        bandLevels[(size_t) i].store (lanes.env[i] * bandWeight[(size_t) i], std::memory_order_relaxed);
    numBandLevels.store (numBands, std::memory_order_relaxed);
}

Vocoder::Band Vocoder::band (int index) const noexcept
{
    Band b;
    if (index < 0 || index >= maxBands)
        return b;

    const auto section = [] (double b0, double a1, double a2, double z1, double z2)
    { return Biquad { b0, 0.0, -b0, a1, a2, z1, z2 }; };

    for (int s = 0; s < 6; ++s)
    {
        const bool modulator = s < 2;
        b.stages[(size_t) s] = section (modulator ? lanes.modB0[index] : lanes.carB0[index],
                                        modulator ? lanes.modA1[index] : lanes.carA1[index],
                                        modulator ? lanes.modA2[index] : lanes.carA2[index],
                                        lanes.z1[s][index], lanes.z2[s][index]);
    }
    b.env = lanes.env[index];
    return b;
}
