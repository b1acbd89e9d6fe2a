#include "CarrierSynth.h"

#include <algorithm>
#include <cmath>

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

double wrapPhase (double p) noexcept
{
    // Subtracting floor(p) is exactly p - 1 for p in [1, 2); it also keeps the phase in range when the
    // increment reaches a whole cycle at very low sample rates.
    return p >= 1.0 ? p - std::floor (p) : p;
}
} // namespace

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

    for (auto& v : voices)
    {
        v.active = v.released = v.sustained = false;
        v.note = -1;
        v.env = 0.0f;
    }
    sustainActive = false;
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

void CarrierSynth::allNotesOff() noexcept
{
    for (auto& v : voices)
    {
        v.active = v.released = v.sustained = false;
        v.note = -1;
        v.env = 0.0f;
    }
    sustainActive = false;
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
    for (int k = 0; k < unisonCount; ++k)
    {
        const auto kk = (size_t) k;
        incLeft[i][kk] = f * detuneRatio[kk] * leftSpread / sampleRate;
        incRight[i][kk] = f * detuneRatio[kk] * rightSpread / sampleRate;
    }
    incrementsStale[i] = false;
}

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

    // The per-pair gains are the same float products for every voice.
    std::array<float, maxUnison> gainLeft {}, gainRight {};
    for (int k = 0; k < unisonCount; ++k)
    {
        gainLeft[(size_t) k] = unisonGain[(size_t) k] * panLeft[(size_t) k];
        gainRight[(size_t) k] = unisonGain[(size_t) k] * panRight[(size_t) k];
    }

    const bool square = waveform == 2;
    const double pw = (double) pulseWidth;
    const double pulseMean = 2.0 * pw - 1.0;

    const auto oscillator = [square, pw, pulseMean] (double t, double d) noexcept
    {
        if (! square)
            return 2.0 * t - 1.0 - polyBlep (t, d);
        double u = t - pw;
        if (u < 0.0)
            u += 1.0;
        return (t < pw ? 1.0 : -1.0) + polyBlep (t, d) - polyBlep (u, d) - pulseMean;
    };

    float sumLeft = 0.0f, sumRight = 0.0f;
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
                continue;
            }
        }
        else
        {
            v.env += (1.0f - v.env) * attackCoef;
        }

        if (incrementsStale[(size_t) vi])
            refreshIncrements (vi);

        const auto& dLeft = incLeft[(size_t) vi];
        const auto& dRight = incRight[(size_t) vi];
        float left = 0.0f, right = 0.0f;
        for (int k = 0; k < unisonCount; ++k)
        {
            const auto kk = (size_t) k;
            const double tL = wrapPhase (v.phaseLeft[kk] + dLeft[kk]);
            const double tR = wrapPhase (v.phaseRight[kk] + dRight[kk]);
            v.phaseLeft[kk] = tL;
            v.phaseRight[kk] = tR;
            left += gainLeft[kk] * (float) oscillator (tL, dLeft[kk]);
            right += gainRight[kk] * (float) oscillator (tR, dRight[kk]);
        }

        const float g = v.env * v.velocityGain * unisonNorm;
        sumLeft += left * g;
        sumRight += right * g;
        ++sounding;
    }

    if (sounding > 0)
        gate += (1.0f - gate) * gateAttack;
    else
        gate += (0.0f - gate) * gateRelease;

    const float polyTarget = sounding >= 2 ? 1.0f / std::sqrt ((float) sounding) : 1.0f;
    polyNorm += (polyTarget - polyNorm) * polyNormRate;

    return { sumLeft * polyNorm * 0.5f * trimGain, sumRight * polyNorm * 0.5f * trimGain };
}
