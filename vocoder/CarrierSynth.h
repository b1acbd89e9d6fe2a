#pragma once

#include <array>
#include <cstdint>

// The vocoder's carrier: an eight-voice oscillator bank ("Saw", "Super Saw", "Square") with unison
// stacks of detuned, panned oscillator pairs, a simple attack/release envelope, a sustain pedal and
// pitch bend. Everything runs on the audio thread and nothing allocates.
//
// The oscillators are kept pair by pair with one entry per voice ([pair][voice]), so that one unison
// pair of several voices is computed at once in vector registers: all eight with AVX-512, four with
// AVX2, two otherwise.
class CarrierSynth
{
public:
    static constexpr int numVoices = 8;
    static constexpr int maxUnison = 7;
    static constexpr float carrierTrimDb[3] { 0.0f, 0.0f, -4.8f };

    struct Voice
    {
        bool active = false;
        bool released = false;
        bool sustained = false;
        int note = -1;
        float velocityGain = 1.0f;
        float env = 0.0f;
        double frequency = 440.0;
        std::uint64_t age = 0;
    };

    struct Frame
    {
        float left = 0.0f, right = 0.0f;
    };

    void prepare (double newSampleRate);
    void updateShape (int newWaveform, int newUnisonCount, float newPulseWidth) noexcept;

    void noteOn (int note, int velocity) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;
    void setPitchBend (int value14) noexcept;
    // The effective pedal: down holds released keys, up releases exactly the held ones.
    void setSustain (bool down) noexcept;

    Frame renderSample() noexcept;
    // renderSample for each of n samples, with the gate after each.
    void renderSpan (float* left, float* right, float* gateAfter, int n) noexcept;
    static constexpr int maxSegment = 64;

    // Voices that play a given frequency rather than a key, for following the voice's pitch. They carry
    // the note number pitchedNote, so no key's note-on or note-off reaches them; a key may still steal
    // one as the oldest voice. startPitchedVoice returns the voice's index.
    static constexpr int pitchedNote = -2;
    int startPitchedVoice (double frequency, float gain) noexcept;
    void setVoiceFrequency (int voiceIndex, double frequency) noexcept;
    void releaseVoice (int voiceIndex) noexcept;
    bool isPitchedVoice (int voiceIndex) const noexcept;
    // Whether a key is down or held by the pedal.
    bool keyHeld() const noexcept;

    // Band-limiting correction of a unit step at phase 0 for a phase t advancing by d per sample.
    static double polyBlep (double t, double d) noexcept;

    double sampleRate = 44100.0;
    int waveform = 0;
    int unisonCount = 1;
    float pulseWidth = 0.5f;
    std::array<double, maxUnison> detuneRatio { 1, 1, 1, 1, 1, 1, 1 };
    std::array<float, maxUnison> unisonGain { 1, 1, 1, 1, 1, 1, 1 };
    std::array<float, maxUnison> panLeft { 1, 1, 1, 1, 1, 1, 1 };
    std::array<float, maxUnison> panRight { 1, 1, 1, 1, 1, 1, 1 };
    std::array<Voice, numVoices> voices {};
    // Phases (0 to 1) of the left and right oscillator of each unison pair, [pair][voice]. Every voice
    // starts from the same phases and runs freely from construction.
    using VoiceLanes = std::array<double, numVoices>;
    alignas (64) std::array<VoiceLanes, maxUnison> phaseLeft { initialPhases (0) };
    alignas (64) std::array<VoiceLanes, maxUnison> phaseRight { initialPhases (1) };
    std::uint64_t noteCounter = 0;
    bool sustainActive = false;
    float bendCurrent = 0.0f, bendTarget = 0.0f;
    float bendCoef = 0.01f;
    double bendRatio = 1.0;
    float attackCoef = 0.01f;
    float releaseMul = 0.999f;
    float polyNorm = 1.0f;
    float unisonNorm = 1.0f;
    float trimGain = 1.0f;
    float gate = 0.0f;
    float gateAttack = 0.01f, gateRelease = 0.001f;

private:
    static std::array<VoiceLanes, maxUnison> initialPhases (int side) noexcept;
    void rebuildUnisonTables() noexcept;
    void refreshIncrements (int voiceIndex) noexcept;
    void stopOscillators (int voiceIndex) noexcept;
    float coefficientFor (float seconds) const noexcept;
    template <int lanes>
    void sumPairs (bool square, double pw, double pulseMean, float* left, float* right) noexcept;

    // One sample's bend and envelopes: each voice's gain (zero for a voice that does not sound), how
    // many sound, the gate and the polyphony normalisation after the sample.
    struct SampleGains
    {
        float voiceGain[numVoices];
        int sounding = 0;
        float gate = 0.0f, polyNorm = 1.0f;
    };
    bool advanceEnvelopes (SampleGains&) noexcept;
    Frame mixVoices (const SampleGains&, const float* left, const float* right) const noexcept;
    Frame nextSample() noexcept;
    template <int lanes>
    void oscillatorsOver (int start, int count) noexcept;
    template <int lanes, int pairs>
    void pairsOver (int k0, int first, int start, int count, bool square, double pw, double pulseMean) noexcept;
    template <int lanes>
    void renderSegments (float* left, float* right, float* gateAfter, int n) noexcept;

    // The samples of a span in hand: their gains and each voice's sums of the unison pairs.
    struct Segment
    {
        SampleGains gains[maxSegment] {};
        alignas (64) float sums[2][maxSegment][numVoices] {};
    };
    Segment segment;

    // Phase increments of the oscillators and their reciprocals, [pair][voice]; zero for a voice that
    // is not sounding, so that its phases stand still. They depend only on the note, the bend, the
    // unison table and the rate, so they are recomputed when one of those changes, not per sample.
    alignas (64) std::array<VoiceLanes, maxUnison> incLeft {}, incRight {}, invLeft {}, invRight {};
    std::array<bool, numVoices> incrementsStale {};
};
