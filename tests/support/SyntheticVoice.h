#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A sung line with a known pitch contour, for measuring pitch tracking: a glottal-pulse train
// (Rosenberg flow, differentiated for lip radiation) through three vowel formant resonators, with
// glides, vibrato and octave leaps between 80 and 400 Hz, and bursts of unvoiced hiss between phrases.
namespace kivo::test
{
struct SyntheticVoice
{
    std::vector<float> samples;
    std::vector<float> pitchHz;     // true pitch per sample; 0 where unvoiced
    std::vector<double> onsets;     // seconds at which a phrase starts or the pitch leaps
    std::vector<std::pair<double, double>> bursts; // unvoiced stretches, seconds
};

inline SyntheticVoice makeSyntheticVoice (double rate)
{
    constexpr double pi = 3.14159265358979323846;
    struct Phrase
    {
        double start, end;
        double f0From, f0To;        // exponential glide from..to across the phrase
        double vibratoCents;        // 5.5 Hz
        double leapAt, leapRatio;   // a leap at this time (seconds into the phrase; < 0 for none)
        double formants[3];
    };
    const Phrase phrases[] {
        { 0.05, 0.65, 100.0, 200.0, 0.0, -1.0, 1.0, { 730, 1090, 2440 } },   // "ah", rising an octave
        { 0.75, 1.35, 150.0, 150.0, 40.0, -1.0, 1.0, { 270, 2290, 3010 } },  // "ee" with vibrato
        { 1.35, 1.85, 300.0, 300.0, 25.0, -1.0, 1.0, { 300, 870, 2240 } },   // "oo", an octave leap up
        { 1.95, 2.55, 400.0, 400.0, 0.0, 0.3, 0.5, { 530, 1840, 2480 } },    // "eh", leaping down an octave
        { 2.65, 3.25, 80.0, 120.0, 30.0, -1.0, 1.0, { 570, 840, 2410 } },    // "oh", low and rising
    };

    const double total = 3.35;
    const int n = (int) (total * rate);
    SyntheticVoice v;
    v.samples.assign ((size_t) n, 0.0f);
    v.pitchHz.assign ((size_t) n, 0.0f);

    std::uint32_t seed = 12345;
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 8388608.0 - 1.0;
    };

    // The contour and the excitation.
    std::vector<double> excitation ((size_t) n, 0.0);
    double phase = 0.0, lastFlow = 0.0;
    for (const auto& p : phrases)
    {
        v.onsets.push_back (p.start); // after a gap, or a leap straight from the previous phrase
        if (p.leapAt >= 0.0)
            v.onsets.push_back (p.start + p.leapAt);
    }
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const Phrase* p = nullptr;
        for (const auto& candidate : phrases)
            if (t >= candidate.start && t < candidate.end)
                p = &candidate;
        if (p == nullptr)
            continue;

        const double u = (t - p->start) / (p->end - p->start);
        double f0 = p->f0From * std::pow (p->f0To / p->f0From, u);
        if (p->leapAt >= 0.0 && t - p->start >= p->leapAt)
            f0 *= p->leapRatio;
        f0 *= std::pow (2.0, p->vibratoCents * std::sin (2.0 * pi * 5.5 * (t - p->start)) / 1200.0);
        v.pitchHz[(size_t) i] = (float) f0;

        phase += f0 / rate;
        phase -= std::floor (phase);
        const double open = 0.4, close = 0.16;
        const double flow = phase < open ? 0.5 * (1.0 - std::cos (pi * phase / open))
                          : phase < open + close ? std::cos (pi * (phase - open) / (2.0 * close))
                                                 : 0.0;
        // A 10 ms fade at each end of a phrase.
        const double fade = std::min (1.0, std::min (t - p->start, p->end - t) / 0.01);
        excitation[(size_t) i] = (flow - lastFlow) * fade;
        lastFlow = flow;
    }

    // Formants: two-pole resonators in parallel, the vowel switching with the phrase.
    double state[3][2] {};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const Phrase* p = &phrases[0];
        for (const auto& candidate : phrases)
            if (t >= candidate.start - 0.05)
                p = &candidate;
        double out = 0.0;
        const double bandwidths[3] { 80.0, 90.0, 120.0 };
        for (int k = 0; k < 3; ++k)
        {
            const double r = std::exp (-pi * bandwidths[k] / rate);
            const double c = 2.0 * r * std::cos (2.0 * pi * p->formants[k] / rate);
            const double y = excitation[(size_t) i] * (1.0 - r) + c * state[k][0] - r * r * state[k][1];
            state[k][1] = state[k][0];
            state[k][0] = y;
            out += y / (k + 1);
        }
        v.samples[(size_t) i] = (float) out;
    }

    // Normalise the voiced part to a peak of 0.5, then add the hiss bursts between phrases.
    float peak = 0.0f;
    for (float s : v.samples)
        peak = std::max (peak, std::abs (s));
    for (auto& s : v.samples)
        s *= 0.5f / peak;

    v.bursts = { { 0.65, 0.75 }, { 1.85, 1.95 }, { 2.55, 2.65 } };
    for (const auto& [from, to] : v.bursts)
    {
        double hp = 0.0, last = 0.0;
        for (int i = (int) (from * rate); i < (int) (to * rate) && i < n; ++i)
        {
            const double white = noise();
            hp = white - last; // a first difference: hiss, weighted to the highs like a fricative
            last = white;
            v.samples[(size_t) i] += (float) (0.15 * hp);
        }
    }
    return v;
}
} // namespace kivo::test
