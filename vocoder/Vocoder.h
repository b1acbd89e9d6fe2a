#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The channel vocoder: the mono modulator is split into 4 to 32 log-spaced bands, each band's
// envelope scales the same band of the stereo carrier, and high-passed noise follows the voice's
// energy above 5.5 kHz. A change of band count fades through silence.
//
// The band filters are kept lane by lane (one array per coefficient or state, indexed by band) so
// that the per-sample loop runs over all bands at once in vector registers. `band (i)` gives the
// usual per-band view of the same numbers.
class Vocoder
{
public:
    static constexpr int maxBands = 32;

    // One second-order section, transposed direct form II, double precision.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
        void clear() noexcept { z1 = z2 = 0.0; }
    };

    // Modulator stages 1 and 2, left carrier stages 1 and 2, right carrier stages 1 and 2.
    struct Band
    {
        std::array<Biquad, 6> stages {};
        float env = 0.0f;
    };

    struct Frame
    {
        float left = 0.0f, right = 0.0f;
    };

    void prepare (double newSampleRate);
    void applyBands (int count) noexcept;
    void requestBands (int count) noexcept;
    void setClarity (float clarity) noexcept;
    void setFormant (float semitones) noexcept;

    Frame processSample (float modulator, float carrierLeft, float carrierRight, float gate) noexcept;

    // processSample for each of n samples (n at most maxSpan), the sibilance gate given per sample or,
    // as null, open (1) throughout: one call for a whole span of samples.
    static constexpr int maxSpan = 64;
    void processSpan (const float* modulator, const float* carrierLeft, const float* carrierRight, const float* gate,
                      float* outLeft, float* outRight, int n) noexcept;

    void publishLevels() noexcept;

    Band band (int index) const noexcept;

    // The filter bank's two band-pass designs and the sibilance high-pass, double precision.
    static Biquad bandPass (double frequency, double q, double sampleRate) noexcept;
    static Biquad highPass (double frequency, double sampleRate) noexcept;

    std::array<std::atomic<float>, maxBands> bandLevels {};
    std::atomic<int> numBandLevels { 0 };

    double sampleRate = 44100.0;
    bool prepared = false;
    int numBands = 16;
    int pendingBands = -1;
    float fadeGain = 1.0f;
    float fadeStep = 0.01f;
    float makeupGain = 18.0f;
    double q = 3.0;
    std::array<double, maxBands> centreFreq {};
    std::array<float, maxBands> bandWeight {};
    std::array<Biquad, 2> sibilanceHp {};
    std::array<Biquad, 2> noiseHpLeft {}, noiseHpRight {};
    float envAttack = 0.1f, envRelease = 0.01f;
    float hfAttack = 0.1f, hfRelease = 0.01f;
    float sibilanceAmount = 0.5f;
    float hfEnv = 0.0f;
    float lastClarity = 0.6f;
    float lastFormant = 0.0f;
    std::uint64_t noiseSeed = 1234;

private:
    // Every band-pass section of the bank has b1 = 0 and b2 = -b0, so b0, a1 and a2 describe it.
    struct Lanes
    {
        alignas (64) double modB0[maxBands] {};
        alignas (64) double modA1[maxBands] {};
        alignas (64) double modA2[maxBands] {};
        alignas (64) double carB0[maxBands] {};
        alignas (64) double carA1[maxBands] {};
        alignas (64) double carA2[maxBands] {};
        // States of the six stages in band order: modulator 1, 2, left 1, 2, right 1, 2.
        alignas (64) double z1[6][maxBands] {};
        alignas (64) double z2[6][maxBands] {};
        alignas (64) float env[maxBands] {};
        alignas (64) float weight[maxBands] {};
        alignas (64) float outLeft[maxBands] {};
        alignas (64) float outRight[maxBands] {};
    };

    void designCarrierSections() noexcept;
    void makeClarityCoefficients (float clarity) noexcept;
    float coefficientForMs (float ms) const noexcept;
    float nextNoise() noexcept;
    // Steps every band over n samples and writes the sums of each sample's left and right outputs.
    void runBandsOver (const float* x, const float* cL, const float* cR, float* sumLeft, float* sumRight, int n) noexcept;
    // The fade of one sample around a change of band count.
    void stepFade() noexcept;
    // The noise, sibilance and fade stage that follows the bank, for one sample.
    Frame finishSample (float x, float sumLeft, float sumRight, float gate) noexcept;

    Lanes lanes;
    int activeLanes = 16; // numBands rounded up to whole vectors; the extra lanes hold silent sections
};
