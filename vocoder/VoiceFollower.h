#pragma once

#include "CarrierSynth.h"
#include "PitchTracker.h"

#include <array>

// The carrier's voice-following mode: tracks the modulator's pitch and plays it on pitched voices of
// the carrier synthesizer, optionally snapped to a key and scale and doubled by harmony voices, each
// gliding to its target. A voice starts on the first voiced frame, holds its pitch through unvoiced
// sounds and releases after holdSeconds without a voiced frame. While a key is down (or held by the
// pedal) the keys take over: the followed voices release and come back when the keys are up.
// Runs on the audio thread; nothing allocates.
class VoiceFollower
{
public:
    enum Scale
    {
        scaleOff,
        scaleChromatic,
        scaleMajor,
        scaleMinor
    };
    enum Harmony
    {
        harmonyOff,
        octaveUp,
        octaveDown,
        fifthUp,
        fifthDown,
        majorTriad,
        minorTriad,
        triadInKey
    };

    static constexpr int maxVoices = 3;
    static constexpr double holdSeconds = 0.2;
    // The followed voices' gain, that of a key played at velocity 100.
    static constexpr float voiceGain = 0.25f + 0.75f * (100.0f / 127.0f);

    struct Settings
    {
        float glideMs = 30.0f;
        int key = 0;      // 0 is C
        int scale = scaleOff;
        int harmony = harmonyOff;
    };

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void setSettings (const Settings& s) noexcept { settings = s; }

    // Analyses the next numSamples of the voice and sets the synthesizer's followed voices for them.
    // Called before those samples are rendered, in slices of a few dozen samples.
    void process (const float* modulator, int numSamples, CarrierSynth& synth) noexcept;
    // Releases the followed voices (the mode was switched off).
    void release (CarrierSynth& synth) noexcept;

    // The sounding root pitch in semitones (69 is A 440 Hz), or -1 when no followed voice sounds.
    float soundingNote() const noexcept { return sounding ? glided[0] : -1.0f; }

    const PitchTracker& getTracker() const noexcept { return tracker; }

    // The scale note nearest to a pitch (semitones); it stays on `current` until another scale note
    // is nearer by a quarter of a semitone, so a vibrato across the midpoint does not flicker.
    static float quantise (float semitones, int key, int scale, float current) noexcept;
    // The harmony voices' pitches above or below a root pitch; returns how many.
    static int harmonyNotes (float root, const Settings& s, std::array<float, maxVoices - 1>& out) noexcept;

private:
    double rate = 44100.0;
    Settings settings;
    PitchTracker tracker;
    std::array<int, maxVoices> voiceIndex { -1, -1, -1 };
    std::array<float, maxVoices> glided {};
    float snapped = -1.0f;
    double sinceVoiced = 1.0e9;
    bool sounding = false;
};
