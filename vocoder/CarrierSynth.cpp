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
// A release that starts at full level needs about 9.2 time constants of 0.15 s, so roughly 1.4 s,
// to fall to this level and free its voice.
constexpr float voiceEndLevel = 0.0001f;
constexpr float bendSnap = 0.0001f;
// Applied once per sample without regard to the rate: the time constant is 1000 samples, about 23
// ms at 44.1 kHz.
constexpr float polyNormRate = 0.001f;

// The level the polyphony normalisation heads for with k voices sounding: 1 / sqrt(k) from two on.
const auto polyTargets = []
{
    std::array<float, CarrierSynth::numVoices + 1> targets {};
    for (int k = 0; k <= CarrierSynth::numVoices; ++k)
        targets[(size_t) k] = k >= 2 ? 1.0f / std::sqrt ((float) k) : 1.0f;
    return targets;
}();

struct UnisonShape
{
    // Both are reached by the outermost pairs; the inner pairs get a proportional share.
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

using kivo::VectorTypes;

template <typename Doubles>
KIVO_ALWAYS_INLINE Doubles splat (double x) noexcept { return Doubles {} + x; }
template <typename Doubles, typename Bits>
KIVO_ALWAYS_INLINE Doubles select (Bits m, Doubles a, Doubles b) noexcept { return (Doubles) ((m & (Bits) a) | (~m & (Bits) b)); }

// The band-limiting correction for all lanes: 2x - x² - 1 with x = t/d just after the wrap,
// x² + 2x + 1 with x = (t - 1)/d just before it, otherwise 0. The division is taken as a product
// with the reciprocal increment, which can differ from it in the last bit. A lane is never both just
// after and just before the wrap, so one x, its square and its double serve both sides.
template <typename Doubles>
KIVO_ALWAYS_INLINE Doubles correction (Doubles t, Doubles d, Doubles inv) noexcept
{
    const Doubles one = splat<Doubles> (1.0), two = splat<Doubles> (2.0);
    const Doubles x = select (t < d, t, t - one) * inv;
    const Doubles square = x * x, twice = two * x;
    const Doubles bAfter = twice - square - one;
    const Doubles bBefore = square + twice + one;
    return select (t < d, bAfter, select (t > one - d, bBefore, Doubles {}));
}

template <typename Doubles>
KIVO_ALWAYS_INLINE Doubles loadLanes (const double* from) noexcept
{
    Doubles v;
    std::memcpy (&v, from, sizeof (v));
    return v;
}

// One step of the phases: advanced by the increments, wrapped into 0..1.
template <typename Doubles>
KIVO_ALWAYS_INLINE Doubles nextPhase (Doubles phase, Doubles d) noexcept
{
    const Doubles one = splat<Doubles> (1.0);
    const Doubles t = phase + d;
    return select (t >= one, t - one, t);
}

// The oscillators' band-limited values at the phases t, rounded to float.
template <int lanes>
KIVO_ALWAYS_INLINE typename VectorTypes<lanes>::Floats oscillatorValues (typename VectorTypes<lanes>::Doubles t,
                                                                          typename VectorTypes<lanes>::Doubles d,
                                                                          typename VectorTypes<lanes>::Doubles inv,
                                                                          bool square, double pw, double pulseMean) noexcept
{
    using Doubles = typename VectorTypes<lanes>::Doubles;
    const Doubles one = splat<Doubles> (1.0);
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

// Advances one unison pair of the voices from `first` on and returns the oscillator values, rounded
// to float.
template <int lanes>
KIVO_ALWAYS_INLINE typename VectorTypes<lanes>::Floats oscillatorPair (CarrierSynth::VoiceLanes& phaseLanes,
                                                                        const CarrierSynth::VoiceLanes& incLanes,
                                                                        const CarrierSynth::VoiceLanes& invLanes, int first,
                                                                        bool square, double pw, double pulseMean) noexcept
{
    using Doubles = typename VectorTypes<lanes>::Doubles;
    const Doubles d = loadLanes<Doubles> (incLanes.data() + first), inv = loadLanes<Doubles> (invLanes.data() + first);
    const Doubles t = nextPhase (loadLanes<Doubles> (phaseLanes.data() + first), d);
    std::memcpy (phaseLanes.data() + first, &t, sizeof (t));
    return oscillatorValues<lanes> (t, d, inv, square, pw, pulseMean);
}
#endif
} // namespace

// The offsets differ between pairs and between sides, so the stacked oscillators do not all start
// in step.
std::array<CarrierSynth::VoiceLanes, CarrierSynth::maxUnison> CarrierSynth::initialPhases (int side) noexcept
{
    constexpr double left[maxUnison] { 0.0, 0.31, 0.67, 0.13, 0.52, 0.81, 0.43 };
    constexpr double right[maxUnison] { 0.5, 0.86, 0.17, 0.63, 0.02, 0.31, 0.93 };
    std::array<VoiceLanes, maxUnison> phases {};
    for (int k = 0; k < maxUnison; ++k)
        phases[(size_t) k].fill (side == 0 ? left[k] : right[k]);
    return phases;
}

// Per-sample step of a one-pole approach that covers about 63 % of the distance in the given time.
// For 5 ms at 44.1 kHz that is 220.5 samples and a coefficient near 0.0045.
float CarrierSynth::coefficientFor (float seconds) const noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * (float) sampleRate));
}

void CarrierSynth::prepare (double newSampleRate)
{
    // Has to come first, since coefficientFor reads it.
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
        // x runs evenly from -1 to 1 across the stack, for example -1, 0, 1 for three pairs. A
        // single pair has half = 0 and is placed in the centre explicitly to avoid 0/0.
        const double x = n == 1 ? 0.0 : (k - half) / half;
        detuneRatio[(size_t) k] = std::pow (2.0, shape.detuneCents * x / 1200.0);
        const double gain = waveform == 1 ? 1.0 - 0.35 * std::abs (x) : 1.0;
        unisonGain[(size_t) k] = (float) gain;
        // Constant-power panning, scaled by the square root of 2 so that a centred pair gets 1 on
        // both sides. At x = -1 and spread 0.8 the gains are about 1.40 left and 0.22 right.
        const double theta = (x * shape.spread + 1.0) * pi / 4.0;
        panLeft[(size_t) k] = (float) std::cos (theta) * 1.4142137f;
        panRight[(size_t) k] = (float) std::sin (theta) * 1.4142137f;
        sumOfSquares += gain * gain;
    }
    // Keeps the summed power of the stack level as pairs are added: three pairs of gain 1 give
    // 0.577.
    unisonNorm = (float) (1.0 / std::sqrt (sumOfSquares));
    trimGain = (float) std::pow (10.0, carrierTrimDb[std::clamp (waveform, 0, 2)] / 20.0);
    incrementsStale.fill (true);
}

void CarrierSynth::updateShape (int newWaveform, int newUnisonCount, float newPulseWidth) noexcept
{
    // Clamping before the comparison means a repeated out-of-range request does not rebuild the
    // tables each time.
    newWaveform = std::clamp (newWaveform, 0, 2);
    newUnisonCount = std::clamp (newUnisonCount, 1, maxUnison);
    if (newWaveform != waveform || newUnisonCount != unisonCount)
    {
        waveform = newWaveform;
        unisonCount = newUnisonCount;
        rebuildUnisonTables();
    }
    // Needs no rebuild, because renderSample reads the width afresh for each sample.
    pulseWidth = newPulseWidth;
}

// Picks a voice in three steps: the one already playing this note, then a free one, then the one
// with the lowest age. Envelope and phases are left as they are, so a retriggered or stolen voice
// rises from its current level instead of jumping to zero.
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
    // Velocity maps to 0.25 at 0 and 1.0 at 127, with 64 giving about 0.63. Velocity 0 still
    // starts a note here.
    chosen->velocityGain = 0.25f + 0.75f * ((float) velocity * (1.0f / 127.0f));
    chosen->age = ++noteCounter;
    chosen->frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    incrementsStale[(size_t) (chosen - voices.data())] = true;
}

// With the pedal down the voice is just marked, and setSustain releases it later. Skipping
// released voices keeps a second note-off from marking a fading voice as sustained.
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

// Prefers a free slot and otherwise takes the oldest voice, whether a key or a pitched call
// started it. The index names the slot, so it can later belong to another note.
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
    // The comparison spares a refresh when a caller repeats the same frequency. The phases are
    // untouched, so the waveform continues without a jump.
    if (v.frequency != frequency)
    {
        v.frequency = frequency;
        incrementsStale[(size_t) voiceIndex] = true;
    }
}

// Acts at once and ignores the pedal, unlike noteOff.
void CarrierSynth::releaseVoice (int voiceIndex) noexcept
{
    voices[(size_t) voiceIndex].released = true;
}

bool CarrierSynth::isPitchedVoice (int voiceIndex) const noexcept
{
    const auto& v = voices[(size_t) voiceIndex];
    // Still true while the voice fades out, and false once it has ended or a key has taken the
    // slot.
    return v.active && v.note == pitchedNote;
}

bool CarrierSynth::keyHeld() const noexcept
{
    // Pitched voices carry -2 and free ones -1, so the sign test leaves just keys. Pedal-held
    // voices count because they are not yet released.
    for (const auto& v : voices)
        if (v.active && ! v.released && v.note >= 0)
            return true;
    return false;
}

// Cuts the voices immediately, without a release. The smoothed gate and polyphony gain are left to
// settle in renderSample.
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

// The vector loop still runs over silent lanes, and an increment of zero is what freezes their
// phases.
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
                // Keys still physically down were never marked as sustained, so lifting the pedal
                // leaves them sounding.
                v.released = true;
                v.sustained = false;
            }
    sustainActive = false;
}

void CarrierSynth::setPitchBend (int value14) noexcept
{
    // The centre 8192 gives 0, 0 gives -2 semitones and 16383 gives just under +2. Just the target
    // moves here; renderSample glides towards it.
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
KIVO_ALWAYS_INLINE void CarrierSynth::sumPairs (bool square, double pw, double pulseMean, float* left, float* right) noexcept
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

// sumPairs for each sample of a segment, a few oscillators at a time: the loop over the samples
// holds their phases in registers and carries nothing else from one sample to the next, and the
// oscillators' independent phase recursions overlap. Each sample's sums are added pair after pair,
// as sumPairs adds them.
template <int lanes, int pairs>
KIVO_ALWAYS_INLINE void CarrierSynth::pairsOver (int k0, int first, int start, int count, bool square, double pw,
                                                 double pulseMean) noexcept
{
    using Doubles = typename VectorTypes<lanes>::Doubles;
    using Floats = typename VectorTypes<lanes>::Floats;
    constexpr int oscillators = 2 * pairs; // left and right of each pair
    Doubles t[oscillators], d[oscillators], inv[oscillators];
    Floats gain[oscillators];
    for (int o = 0; o < oscillators; ++o)
    {
        const auto kk = (size_t) (k0 + o / 2);
        const bool left = o % 2 == 0;
        d[o] = loadLanes<Doubles> ((left ? incLeft : incRight)[kk].data() + first);
        inv[o] = loadLanes<Doubles> ((left ? invLeft : invRight)[kk].data() + first);
        t[o] = loadLanes<Doubles> ((left ? phaseLeft : phaseRight)[kk].data() + first);
        gain[o] = Floats {} + unisonGain[kk] * (left ? panLeft : panRight)[kk];
    }
    for (int i = start; i < start + count; ++i)
    {
        Floats acc[2];
        for (int side = 0; side < 2; ++side)
            std::memcpy (&acc[side], segment.sums[side][i] + first, sizeof (acc[side]));
        for (int o = 0; o < oscillators; ++o)
        {
            t[o] = nextPhase (t[o], d[o]);
            acc[o % 2] += gain[o] * oscillatorValues<lanes> (t[o], d[o], inv[o], square, pw, pulseMean);
        }
        for (int side = 0; side < 2; ++side)
            std::memcpy (segment.sums[side][i] + first, &acc[side], sizeof (acc[side]));
    }
    for (int o = 0; o < oscillators; ++o)
    {
        const auto kk = (size_t) (k0 + o / 2);
        std::memcpy ((o % 2 == 0 ? phaseLeft : phaseRight)[kk].data() + first, &t[o], sizeof (t[o]));
    }
}

template <int lanes>
KIVO_ALWAYS_INLINE void CarrierSynth::oscillatorsOver (int start, int count) noexcept
{
    const bool square = waveform == 2;
    const double pw = (double) pulseWidth;
    const double pulseMean = 2.0 * pw - 1.0;

    for (int side = 0; side < 2; ++side)
        for (int i = start; i < start + count; ++i)
            std::fill (segment.sums[side][i], segment.sums[side][i] + numVoices, 0.0f);

    for (int first = 0; first < numVoices; first += lanes)
    {
        int k = 0;
        for (; k + 2 <= unisonCount; k += 2)
            pairsOver<lanes, 2> (k, first, start, count, square, pw, pulseMean);
        if (k < unisonCount)
            pairsOver<lanes, 1> (k, first, start, count, square, pw, pulseMean);
    }
}

// Samples in segments whose increments stand still, their envelopes first, then the oscillators of
// the whole segment, then each sample's mix of the voices.
template <int lanes>
KIVO_ALWAYS_INLINE void CarrierSynth::renderSegments (float* left, float* right, float* gateAfter, int n) noexcept
{
    for (int s = 0; s < n;)
    {
        const int start = s;
        bool anySounding = false;
        bool changesNext = false;
        do
        {
            changesNext = advanceEnvelopes (segment.gains[s]);
            anySounding = anySounding || segment.gains[s].sounding > 0;
            ++s;
        } while (s < n && ! changesNext);

        // A voice sounds through the whole segment or not at all, and with none sounding every
        // increment is zero: the phases would stand still, and the voices' sums are all silence.
        if (anySounding)
            oscillatorsOver<lanes> (start, s - start);
        static constexpr float silence[numVoices] {};
        for (int i = start; i < s; ++i)
        {
            const auto frame = anySounding ? mixVoices (segment.gains[i], segment.sums[0][i], segment.sums[1][i])
                                           : mixVoices (segment.gains[i], silence, silence);
            left[i] = frame.left;
            right[i] = frame.right;
            gateAfter[i] = segment.gains[i].gate;
        }
    }
}
#endif

// The bend and the envelopes of one sample, and what they give: a voice that ends now contributes
// nothing and its phases stand still. Returns whether the next sample's bend or envelopes will move
// an increment before its oscillators run: a bend on its way, or a voice that ends then (a voice's
// stale increments are refreshed here, and only a bend makes them stale again).
KIVO_ALWAYS_INLINE bool CarrierSynth::advanceEnvelopes (SampleGains& g) noexcept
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

    bool endsNext = false;
    g.sounding = 0;
    for (int vi = 0; vi < numVoices; ++vi)
    {
        auto& v = voices[(size_t) vi];
        g.voiceGain[vi] = 0.0f;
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
            endsNext = endsNext || v.env * releaseMul < voiceEndLevel;
        }
        else
        {
            v.env += (1.0f - v.env) * attackCoef;
        }

        if (incrementsStale[(size_t) vi])
            refreshIncrements (vi);
        g.voiceGain[vi] = v.env * v.velocityGain * unisonNorm;
        ++g.sounding;
    }

    if (g.sounding > 0)
        gate += (1.0f - gate) * gateAttack;
    else
        gate += (0.0f - gate) * gateRelease;
    g.gate = gate;

    polyNorm += (polyTargets[(size_t) g.sounding] - polyNorm) * polyNormRate;
    g.polyNorm = polyNorm;
    return endsNext || ! nearlyEqual (bendCurrent, bendTarget);
}

// The voices' sums weighted by their gains, added in voice order. A voice that does not sound has a
// gain of zero, and adding its zero product leaves every bit of the sum as it is (the sum is never
// a negative zero); its sums must be finite numbers, which every oscillator value is.
KIVO_ALWAYS_INLINE CarrierSynth::Frame CarrierSynth::mixVoices (const SampleGains& g, const float* left,
                                                                const float* right) const noexcept
{
    float productLeft[numVoices], productRight[numVoices];
    for (int vi = 0; vi < numVoices; ++vi)
    {
        productLeft[vi] = left[vi] * g.voiceGain[vi];
        productRight[vi] = right[vi] * g.voiceGain[vi];
    }
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int vi = 0; vi < numVoices; ++vi)
    {
        sumLeft += productLeft[vi];
        sumRight += productRight[vi];
    }
    return { sumLeft * g.polyNorm * 0.5f * trimGain, sumRight * g.polyNorm * 0.5f * trimGain };
}

// One sample of the carrier.
KIVO_ALWAYS_INLINE CarrierSynth::Frame CarrierSynth::nextSample() noexcept
{
    SampleGains g;
    advanceEnvelopes (g);

    const bool square = waveform == 2;
    const double pw = (double) pulseWidth;
    const double pulseMean = 2.0 * pw - 1.0;

    float left[numVoices] {}, right[numVoices] {};
    if (g.sounding > 0)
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
    return mixVoices (g, left, right);
}

KIVO_VECTOR_CLONES
CarrierSynth::Frame CarrierSynth::renderSample() noexcept
{
    return nextSample();
}

KIVO_VECTOR_CLONES
void CarrierSynth::renderSpan (float* left, float* right, float* gateAfter, int n) noexcept
{
    for (int done = 0; done < n; done += maxSegment)
    {
        const int count = std::min (maxSegment, n - done);
#if defined(__GNUC__)
        if (kivo::vectorDoubles == 8)
            renderSegments<8> (left + done, right + done, gateAfter + done, count);
        else if (kivo::vectorDoubles == 4)
            renderSegments<4> (left + done, right + done, gateAfter + done, count);
        else
            renderSegments<2> (left + done, right + done, gateAfter + done, count);
#else
        for (int s = done; s < done + count; ++s)
        {
            const auto frame = nextSample();
            left[s] = frame.left;
            right[s] = frame.right;
            gateAfter[s] = gate;
        }
#endif
    }
}
