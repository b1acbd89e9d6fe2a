/*
 * Turns the pitch of a voice into up to three synthesizer voices, one block at a time. process()
 * feeds the tracker, converts its pitch to semitones, snaps that with quantise(), adds intervals
 * from harmonyNotes() and moves each voice towards its target. The snapped note, the gliding
 * pitches and the synthesizer voice indices carry over between blocks. prepare() comes first,
 * because block durations are computed from its rate.
 */
#include "VoiceFollower.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int majorSteps[7] { 0, 2, 4, 5, 7, 9, 11 };
constexpr int minorSteps[7] { 0, 2, 3, 5, 7, 8, 10 };
constexpr float snapHysteresis = 0.25f;

// Pitch class of a note counted from the key, 0..11.
int degreeFrom (int note, int key) noexcept { return ((note - key) % 12 + 12) % 12; }

// Every value except scaleMinor gives the major steps, so callers deal with chromatic and off
// beforehand.
const int* stepsOf (int scale) noexcept
{
    return scale == VoiceFollower::scaleMinor ? minorSteps : majorSteps;
}

bool inScale (int note, int key, int scale) noexcept
{
    if (scale == VoiceFollower::scaleChromatic)
        return true;
    const int* steps = stepsOf (scale);
    return std::find (steps, steps + 7, degreeFrom (note, key)) != steps + 7;
}

double hzOf (float semitones) noexcept { return 440.0 * std::exp2 ((semitones - 69.0) / 12.0); }
} // namespace

void VoiceFollower::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    tracker.prepare (rate);
    reset();
}

// Forgets the voice indices without releasing anything in the synthesizer; release() does that.
void VoiceFollower::reset() noexcept
{
    tracker.reset();
    voiceIndex.fill (-1);
    glided.fill (0.0f);
    snapped = -1.0f;
    sinceVoiced = 1.0e9;
    sounding = false;
}

float VoiceFollower::quantise (float semitones, int key, int scale, float current) noexcept
{
    if (scale == scaleOff)
        return semitones;

    // Scale notes are at most two semitones apart, so two notes either side of the rounded pitch
    // always include one. On a tie the lower note wins, since the comparison is strict.
    const int centre = (int) std::lround (semitones);
    int nearest = centre;
    float nearestDistance = 1.0e9f;
    for (int n = centre - 2; n <= centre + 2; ++n)
        if (inScale (n, key, scale) && std::abs (semitones - (float) n) < nearestDistance)
        {
            nearest = n;
            nearestDistance = std::abs (semitones - (float) n);
        }

    // A fractional current, left from when snapping was off, or -1 for no previous note, gets no
    // hysteresis. In C major with current 60, a pitch of 61.1 stays (1.1 < 0.9 + 0.25), while 61.2
    // moves to 62 (1.2 > 0.8 + 0.25).
    if (current >= 0.0f && current == std::floor (current) && inScale ((int) current, key, scale)
        && std::abs (semitones - current) < nearestDistance + snapHysteresis)
        return current;
    return (float) nearest;
}

int VoiceFollower::harmonyNotes (float root, const Settings& s, std::array<float, maxVoices - 1>& out) noexcept
{
    switch (s.harmony)
    {
        case octaveUp:   out[0] = root + 12.0f; return 1;
        case octaveDown: out[0] = root - 12.0f; return 1;
        case fifthUp:    out[0] = root + 7.0f; return 1;
        case fifthDown:  out[0] = root - 7.0f; return 1;
        case majorTriad: out = { root + 4.0f, root + 7.0f }; return 2;
        case minorTriad: out = { root + 3.0f, root + 7.0f }; return 2;
        case triadInKey:
        {
            // The third and fifth scale steps above the root's degree; without a major or minor scale
            // chosen, the key's major scale.
            const int scale = s.scale == scaleMinor ? scaleMinor : scaleMajor;
            const int* steps = stepsOf (scale);
            // Snapping guarantees that the find below succeeds, even for a root outside the scale.
            // The intervals are still added to the unsnapped root.
            const int note = (int) std::lround (quantise (root, s.key, scale, -1.0f));
            const int degree = (int) (std::find (steps, steps + 7, degreeFrom (note, s.key)) - steps);
            const auto above = [&] (int by)
            {
                const int target = degree + by;
                // Steps past the seventh wrap into the next octave. From G in C major (degree 4),
                // the fifth has target 8: 2 + 12 - 7 = 7 semitones.
                return steps[target % 7] + 12 * (target / 7) - steps[degree];
            };
            out = { root + (float) above (2), root + (float) above (4) };
            return 2;
        }
        default: return 0;
    }
}

void VoiceFollower::release (CarrierSynth& synth) noexcept
{
    for (auto& index : voiceIndex)
    {
        // The index may be out of date, so a voice that is no longer a pitched one is left alone.
        if (index >= 0 && synth.isPitchedVoice (index))
            synth.releaseVoice (index);
        index = -1;
    }
    sounding = false;
}

void VoiceFollower::process (const float* modulator, int numSamples, CarrierSynth& synth) noexcept
{
    tracker.process (modulator, numSamples);

    const double seconds = numSamples / rate;
    sinceVoiced = tracker.isVoiced() ? 0.0 : sinceVoiced + seconds;
    const bool wanted = tracker.getPitchHz() > 0.0f && sinceVoiced < holdSeconds && ! synth.keyHeld();
    if (! wanted)
    {
        if (sounding)
            release (synth);
        return;
    }

    // The check above ensures a pitch over 0 Hz, which keeps the logarithm finite.
    const float tracked = (float) (69.0 + 12.0 * std::log2 (tracker.getPitchHz() / 440.0));
    snapped = quantise (tracked, settings.key, settings.scale, snapped);

    std::array<float, maxVoices> targets { snapped, 0.0f, 0.0f };
    std::array<float, maxVoices - 1> harmony {};
    const int count = 1 + harmonyNotes (snapped, settings, harmony);
    std::copy (harmony.begin(), harmony.end(), targets.begin() + 1);

    // A one-pole glide in semitones whose time constant is a fifth of the glide time, so the glide
    // time is how long a leap takes to land within 1 %.
    const double tau = settings.glideMs * 0.001 / 5.0;
    // Depends on the block's duration, so glide speed does not change with block size. A 30 ms
    // glide has tau = 6 ms, so a 1 ms block covers about 15 % of the remaining distance; a glide
    // of 0 jumps at once.
    const float coef = tau > 0.0 ? (float) (1.0 - std::exp (-seconds / tau)) : 1.0f;

    for (int k = 0; k < maxVoices; ++k)
    {
        auto& index = voiceIndex[(size_t) k];
        // A voice a key stole, or that ended, is no longer ours.
        if (index >= 0 && (! synth.isPitchedVoice (index) || synth.voices[(size_t) index].released))
            index = -1;

        if (k >= count)
        {
            // Reached when the harmony setting now needs fewer voices than before.
            if (index >= 0)
                synth.releaseVoice (index);
            index = -1;
            continue;
        }

        auto& pitch = glided[(size_t) k];
        if (index < 0)
        {
            // A voice that starts takes its pitch at once; only changes while it sounds glide.
            pitch = targets[(size_t) k];
            index = synth.startPitchedVoice (hzOf (pitch), voiceGain);
        }
        else
        {
            pitch += (targets[(size_t) k] - pitch) * coef;
        }
        synth.setVoiceFrequency (index, hzOf (pitch));
    }
    sounding = true;
}
