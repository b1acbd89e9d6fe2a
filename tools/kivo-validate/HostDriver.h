#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>

namespace kivo::validate
{
// What one processed block's output held.
struct BlockStats
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;
    long samples = 0;

    void add (const juce::AudioBuffer<float>&, int numChannels, int numSamples) noexcept;
    void merge (const BlockStats&) noexcept;
    double rms() const noexcept { return samples > 0 ? std::sqrt (sumSquares / (double) samples) : 0.0; }
    bool overCeiling() const noexcept;
    bool allZero() const noexcept { return peak == 0.0f; }
    // A one-line description of what is wrong, or empty.
    juce::String problems() const;
};

// Drives one processor the way a host does: prepares it, fills the input buses, sends MIDI notes and
// calls processBlock. Buffers are sized outside the block calls.
class HostDriver
{
public:
    enum class Input
    {
        silence,
        noise, // white noise at -6 dBFS on every input channel
        voice  // noise shaped like syllables, on the chosen input bus only
    };

    HostDriver (juce::AudioProcessor&, juce::int64 seed);

    void prepare (double sampleRate, int maxBlockSize);
    void release();

    // Processes one block of n samples (n may exceed the prepared size); returns its output stats.
    BlockStats process (int numSamples, Input input, bool playNotes);

    // Holds (or releases) a chord from the next block on.
    void holdChord (bool hold);
    void allNotesOff();

    // The input bus the `voice` input goes to (by default the side chain when there is one, else the
    // main input).
    int voiceBus = 0;

    // Called right before and after processBlock (e.g. to watch the audio thread).
    std::function<void()> beforeBlock, afterBlock;

    // Poisons input samples of the next block: channel, value, how many samples.
    void poisonNextBlock (int channel, float value, int count);
    // Replaces them by zero instead (for a twin that must hear the same block cleaned).
    void zeroNextBlock (int channel, int count);

    juce::AudioProcessor& processor;
    juce::Random random;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int maxBlock = 512;

private:
    void fillInput (Input, int numSamples);
    void addNotes (int numSamples, bool playNotes);
    int findVoiceBus() const;

    std::set<int> sounding;
    bool chordHeld = false, chordSounding = false;
    int poisonChannel = -1, poisonCount = 0;
    float poisonValue = 0.0f;
    bool poisonIsZero = false;
    double voicePhase = 0.0;
    float voiceTone = 0.0f;
};

// The standard voice-like test signal bus: the side chain when there is one.
int sideChainOrMainInput (juce::AudioProcessor&);
} // namespace kivo::validate
