#include "CarrierSynth.h"

#include "shared/dsp/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double leftSpread = 0.99855;  // the two oscillators of a pair are detuned against each other
constexpr double rightSpread = 1.00145;
constexpr float voiceEndLevel = 0.0001f;
constexpr float bendSnap = 0.0001f;
constexpr float polyNormRate = 0.001f;

struct UnisonShape
{
    double detuneCents, spread;
};
constexpr UnisonShape unisonShapes[3] { { 12.0, 0.8 }, { 22.0, 0.9 }, { 12.0, 0.8 } };

// Equal within float tolerance: the absolute or the relative difference is negligible.
bool nearlyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= 1.1754944e-38f || diff <= 1.1920929e-7f * std::max (std::abs (a), std::abs (b));
}

#if defined(__GNUC__)
// The vector helpers are internal and always inlined, so no vector ever crosses a call boundary.
// The voices are taken in vectors as wide as the unit (eight, four or two at a time), since
// comparisons of wider vectors than the unit holds are split lane by lane.
 #pragma GCC diagnostic ignored "-Wpsabi"
 #define KIVO_VECTOR_INLINE inline __attribute__ ((always_inline))

using kivo::VectorTypes;

template <typename Doubles>
KIVO_VECTOR_INLINE Doubles splat (double x) noexcept { return Doubles {} + x; }
template <typename Doubles, typename Bits>
KIVO_VECTOR_INLINE Doubles select (Bits m, Doubles a, Doubles b) noexcept { return (Doubles) ((m & (Bits) a) | (~m & (Bits) b)); }

// The band-limiting correction for all lanes: 2x - x² - 1 with x = t/d just after the wrap,
// x² + 2x + 1 with x = (t - 1)/d just before it, otherwise 0. The division is taken as a product
// with the reciprocal increment, which can differ from it in the last bit.
template <typename Doubles>
KIVO_VECTOR_INLINE Doubles correction (Doubles t, Doubles d, Doubles inv) noexcept
{
    const Doubles one = splat<Doubles> (1.0), two = splat<Doubles> (2.0);
    const Doubles after = t * inv, before = (t - one) * inv;
    const Doubles bAfter = two * after - after * after - one;
    const Doubles bBefore = before * before + two * before + one;
    return select (t < d, bAfter, select (t > one - d, bBefore, Doubles {}));
}

// Advances one unison pair of the voices from `first` on and returns the oscillator values, rounded
// to float.
template <int lanes>
KIVO_VECTOR_INLINE typename VectorTypes<lanes>::Floats oscillatorPair (CarrierSynth::VoiceLanes& phaseLanes,
                                                                        const CarrierSynth::VoiceLanes& incLanes,
                                                                        const CarrierSynth::VoiceLanes& invLanes, int first,
                                                                        bool square, double pw, double pulseMean) noexcept
{
    using Doubles = typename VectorTypes<lanes>::Doubles;
    const auto load = [first] (const CarrierSynth::VoiceLanes& from)
    {
        Doubles v;
        std::memcpy (&v, from.data() + first, sizeof (v));
        return v;
    };
    const Doubles one = splat<Doubles> (1.0);
    const Doubles d = load (incLanes), inv = load (invLanes);
    Doubles t = load (phaseLanes) + d;
    t = select (t >= one, t - one, t);
    std::memcpy (phaseLanes.data() + first, &t, sizeof (t));

    Doubles value;
    if (square)
    {
        const Doubles width = splat<Doubles> (pw);
        Doubles u = t - width;
        u = select (u < Doubles {}, u + one, u);
        value = select (t < width, one, -one) + correction (t, d, inv) - correction (u, d, inv) - splat<Doubles> (pulseMean);
    }
    else
    {
        value = splat<Doubles> (2.0) * t - one - correction (t, d, inv);
    }
    return __builtin_convertvector (value, typename VectorTypes<lanes>::Floats);
}
#endif
} // namespace

std::array<CarrierSynth::VoiceLanes, CarrierSynth::maxUnison> CarrierSynth::initialPhases (int side) noexcept
{
    constexpr double left[maxUnison] { 0.0, 0.31, 0.67, 0.13, 0.52, 0.81, 0.43 };
    constexpr double right[maxUnison] { 0.5, 0.86, 0.17, 0.63, 0.02, 0.31, 0.93 };
    std::array<VoiceLanes, maxUnison> phases {};
    for (int k = 0; k < maxUnison; ++k)
        phases[(size_t) k].fill (side == 0 ? left[k] : right[k]);
    return phases;
}

float CarrierSynth::coefficientFor (float seconds) const noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * (float) sampleRate));
}

void CarrierSynth::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    bendCoef = coefficientFor (0.005f);
    attackCoef = coefficientFor (0.005f);
    gateAttack = coefficientFor (0.005f);
    gateRelease = coefficientFor (0.12f);
    releaseMul = std::exp (-1.0f / (0.15f * (float) sampleRate));

    rebuildUnisonTables();

    allNotesOff();
    incrementsStale.fill (true);
}

void CarrierSynth::rebuildUnisonTables() noexcept
{
    const auto& shape = unisonShapes[std::clamp (waveform, 0, 2)];
    const int n = std::clamp (unisonCount, 1, maxUnison);
    const double half = (n - 1) / 2.0;

    double sumOfSquares = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double x = n == 1 ? 0.0 : (k - half) / half;
        detuneRatio[(size_t) k] = std::pow (2.0, shape.detuneCents * x / 1200.0);
        const double gain = waveform == 1 ? 1.0 - 0.35 * std::abs (x) : 1.0;
        unisonGain[(size_t) k] = (float) gain;
        const double theta = (x * shape.spread + 1.0) * pi / 4.0;
        panLeft[(size_t) k] = (float) std::cos (theta) * 1.4142137f;
        panRight[(size_t) k] = (float) std::sin (theta) * 1.4142137f;
        sumOfSquares += gain * gain;
    }
    unisonNorm = (float) (1.0 / std::sqrt (sumOfSquares));
    trimGain = (float) std::pow (10.0, carrierTrimDb[std::clamp (waveform, 0, 2)] / 20.0);
    incrementsStale.fill (true);
}

void CarrierSynth::updateShape (int newWaveform, int newUnisonCount, float newPulseWidth) noexcept
{
    newWaveform = std::clamp (newWaveform, 0, 2);
    newUnisonCount = std::clamp (newUnisonCount, 1, maxUnison);
    if (newWaveform != waveform || newUnisonCount != unisonCount)
    {
        waveform = newWaveform;
        unisonCount = newUnisonCount;
        rebuildUnisonTables();
    }
    pulseWidth = newPulseWidth;
}

void CarrierSynth::noteOn (int note, int velocity) noexcept
{
    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (v.note == note)
        {
            chosen = &v;
            break;
        }

    if (chosen == nullptr)
        for (auto& v : voices)
            if (! v.active)
            {
                chosen = &v;
                break;
            }

    if (chosen == nullptr)
    {
        chosen = &voices[0];
        for (auto& v : voices)
            if (v.age < chosen->age)
                chosen = &v;
    }

    chosen->active = true;
    chosen->released = chosen->sustained = false;
    chosen->note = note;
    chosen->velocityGain = 0.25f + 0.75f * ((float) velocity * (1.0f / 127.0f));
    chosen->age = ++noteCounter;
    chosen->frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    incrementsStale[(size_t) (chosen - voices.data())] = true;
}

void CarrierSynth::noteOff (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && ! v.released && v.note == note)
        {
            if (sustainActive)
                v.sustained = true;
            else
                v.released = true;
        }
}

int CarrierSynth::startPitchedVoice (double frequency, float gain) noexcept
{
    int chosen = -1;
    for (int i = 0; i < numVoices && chosen < 0; ++i)
        if (! voices[(size_t) i].active)
            chosen = i;
    if (chosen < 0)
    {
        chosen = 0;
        for (int i = 1; i < numVoices; ++i)
            if (voices[(size_t) i].age < voices[(size_t) chosen].age)
                chosen = i;
    }

    auto& v = voices[(size_t) chosen];
    v.active = true;
    v.released = v.sustained = false;
    v.note = pitchedNote;
    v.velocityGain = gain;
    v.age = ++noteCounter;
    v.frequency = frequency;
    incrementsStale[(size_t) chosen] = true;
    return chosen;
}

void CarrierSynth::setVoiceFrequency (int voiceIndex, double frequency) noexcept
{
    auto& v = voices[(size_t) voiceIndex];
    if (v.frequency != frequency)
    {
        v.frequency = frequency;
        incrementsStale[(size_t) voiceIndex] = true;
    }
}

void CarrierSynth::releaseVoice (int voiceIndex) noexcept
{
    voices[(size_t) voiceIndex].released = true;
}

bool CarrierSynth::isPitchedVoice (int voiceIndex) const noexcept
{
    const auto& v = voices[(size_t) voiceIndex];
    return v.active && v.note == pitchedNote;
}

bool CarrierSynth::keyHeld() const noexcept
{
    for (const auto& v : voices)
        if (v.active && ! v.released && v.note >= 0)
            return true;
    return false;
}

void CarrierSynth::allNotesOff() noexcept
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[(size_t) i];
        v.active = v.released = v.sustained = false;
        v.note = -1;
        v.env = 0.0f;
        stopOscillators (i);
    }
    sustainActive = false;
}

void CarrierSynth::stopOscillators (int voiceIndex) noexcept
{
    for (int k = 0; k < maxUnison; ++k)
        for (auto* lanes : { &incLeft, &incRight, &invLeft, &invRight })
            (*lanes)[(size_t) k][(size_t) voiceIndex] = 0.0;
}

void CarrierSynth::setSustain (bool down) noexcept
{
    if (down)
    {
        sustainActive = true;
        return;
    }

    if (sustainActive)
        for (auto& v : voices)
            if (v.sustained)
            {
                v.released = true;
                v.sustained = false;
            }
    sustainActive = false;
}

void CarrierSynth::setPitchBend (int value14) noexcept
{
    const float b = (float) (value14 - 8192) / 8192.0f;
    bendTarget = std::clamp (2.0f * b, -2.0f, 2.0f);
}

double CarrierSynth::polyBlep (double t, double d) noexcept
{
    if (t < d)
    {
        const double x = t / d;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - d)
    {
        const double x = (t - 1.0) / d;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

void CarrierSynth::refreshIncrements (int voiceIndex) noexcept
{
    const auto i = (size_t) voiceIndex;
    const double f = voices[i].frequency * bendRatio;
    // Above a whole cycle per sample (only at very low rates) only the fractional advance matters.
    const auto reduce = [] (double d) { return d >= 1.0 ? d - std::floor (d) : d; };
    for (int k = 0; k < maxUnison; ++k)
    {
        const auto kk = (size_t) k;
        const double dL = k < unisonCount ? reduce (f * detuneRatio[kk] * leftSpread / sampleRate) : 0.0;
        const double dR = k < unisonCount ? reduce (f * detuneRatio[kk] * rightSpread / sampleRate) : 0.0;
        incLeft[kk][i] = dL;
        incRight[kk][i] = dR;
        invLeft[kk][i] = dL > 0.0 ? 1.0 / dL : 0.0;
        invRight[kk][i] = dR > 0.0 ? 1.0 / dR : 0.0;
    }
    incrementsStale[i] = false;
}

#if defined(__GNUC__)
// Per voice, the pair values weighted by unisonGain × pan and summed pair after pair.
template <int lanes>
KIVO_VECTOR_INLINE void CarrierSynth::sumPairs (bool square, double pw, double pulseMean, float* left, float* right) noexcept
{
    using Floats = typename VectorTypes<lanes>::Floats;
    for (int first = 0; first < numVoices; first += lanes)
    {
        Floats accLeft {}, accRight {};
        for (int k = 0; k < unisonCount; ++k)
        {
            const auto kk = (size_t) k;
            const Floats valuesLeft = oscillatorPair<lanes> (phaseLeft[kk], incLeft[kk], invLeft[kk], first, square, pw, pulseMean);
            const Floats valuesRight = oscillatorPair<lanes> (phaseRight[kk], incRight[kk], invRight[kk], first, square, pw, pulseMean);
            accLeft += (Floats {} + unisonGain[kk] * panLeft[kk]) * valuesLeft;
            accRight += (Floats {} + unisonGain[kk] * panRight[kk]) * valuesRight;
        }
        std::memcpy (left + first, &accLeft, sizeof (accLeft));
        std::memcpy (right + first, &accRight, sizeof (accRight));
    }
}
#endif

KIVO_VECTOR_CLONES
CarrierSynth::Frame CarrierSynth::renderSample() noexcept
{
    if (! nearlyEqual (bendCurrent, bendTarget))
    {
        bendCurrent += (bendTarget - bendCurrent) * bendCoef;
        if (std::abs (bendTarget - bendCurrent) < bendSnap)
            bendCurrent = bendTarget;
        const double newRatio = std::pow (2.0, (double) bendCurrent / 12.0);
        if (newRatio != bendRatio)
        {
            bendRatio = newRatio;
            incrementsStale.fill (true);
        }
    }

    // Envelopes first: a voice that ends now contributes nothing and its phases stand still.
    float voiceGain[numVoices] {};
    bool sounds[numVoices] {};
    int sounding = 0;
    for (int vi = 0; vi < numVoices; ++vi)
    {
        auto& v = voices[(size_t) vi];
        if (! v.active)
            continue;

        if (v.released)
        {
            v.env *= releaseMul;
            if (v.env < voiceEndLevel)
            {
                v.active = false;
                v.note = -1;
                stopOscillators (vi);
                continue;
            }
        }
        else
        {
            v.env += (1.0f - v.env) * attackCoef;
        }

        if (incrementsStale[(size_t) vi])
            refreshIncrements (vi);
        voiceGain[vi] = v.env * v.velocityGain * unisonNorm;
        sounds[vi] = true;
        ++sounding;
    }

    const bool square = waveform == 2;
    const double pw = (double) pulseWidth;
    const double pulseMean = 2.0 * pw - 1.0;

    float left[numVoices] {}, right[numVoices] {};
    if (sounding > 0)
    {
#if defined(__GNUC__)
        if (kivo::vectorDoubles == 8)
            sumPairs<8> (square, pw, pulseMean, left, right);
        else if (kivo::vectorDoubles == 4)
            sumPairs<4> (square, pw, pulseMean, left, right);
        else
            sumPairs<2> (square, pw, pulseMean, left, right);
#else
        for (int k = 0; k < unisonCount; ++k)
            for (int vi = 0; vi < numVoices; ++vi)
            {
                const auto kk = (size_t) k, i = (size_t) vi;
                const auto osc = [&] (VoiceLanes& phase, const VoiceLanes& inc)
                {
                    const double d = inc[i];
                    double t = phase[i] + d;
                    t = t >= 1.0 ? t - 1.0 : t;
                    phase[i] = t;
                    if (! square)
                        return (float) (2.0 * t - 1.0 - polyBlep (t, d));
                    double u = t - pw;
                    if (u < 0.0)
                        u += 1.0;
                    return (float) ((t < pw ? 1.0 : -1.0) + polyBlep (t, d) - polyBlep (u, d) - pulseMean);
                };
                left[vi] += unisonGain[kk] * panLeft[kk] * osc (phaseLeft[kk], incLeft[kk]);
                right[vi] += unisonGain[kk] * panRight[kk] * osc (phaseRight[kk], incRight[kk]);
            }
#endif
    }

    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int vi = 0; vi < numVoices; ++vi)
        if (sounds[vi])
        {
            sumLeft += left[vi] * voiceGain[vi];
            sumRight += right[vi] * voiceGain[vi];
        }

    if (sounding > 0)
        gate += (1.0f - gate) * gateAttack;
    else
        gate += (0.0f - gate) * gateRelease;

    const float polyTarget = sounding >= 2 ? 1.0f / std::sqrt ((float) sounding) : 1.0f;
    polyNorm += (polyTarget - polyNorm) * polyNormRate;

    return { sumLeft * polyNorm * 0.5f * trimGain, sumRight * polyNorm * 0.5f * trimGain };
}
