#pragma once

#include "CarrierSynth.h"
#include "Params.h"
#include "Vocoder.h"
#include "VoiceFollower.h"
#include "plugin/Identities.h"
#include "shared/dsp/OutputLimiter.h"
#include "shared/presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>
#include <vector>

// The processor of both vocoder deliverables: the instrument (voice on the side chain) and the music
// effect (voice on the main input). They differ only in name and buses, given by the identity.
class KivophonProcessor : public juce::AudioProcessor
{
public:
    explicit KivophonProcessor (const kivo::Identity& identity = kivo::kivophonIdentity);
    ~KivophonProcessor() override;

    static constexpr int currentStateVersion = 4;
    // The root tag of the saved state, and the preset library of a deliverable: also read without a
    // processor, by the CLAP module's preset discovery.
    static constexpr const char* stateTag = "PARAMETERS";
    static kivo::PresetManager::Setup presetSetup (const kivo::Identity&);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return identity.productName; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return identity.tailSeconds; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? kivo::programName : ""; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // The effective sustain pedal: MIDI controller 64 or the "sustain" parameter.
    void updateSustain() noexcept;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    const kivo::Identity& identity;

    juce::AudioProcessorValueTreeState apvts;
    // The factory sounds, installed and user presets, and the name of the current one.
    kivo::PresetManager presets;
    juce::MidiKeyboardState keyboardState;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<int> noteOnCount { 0 }; // note-ons from the host and the on-screen keyboard
    // While following the voice: the sounding root pitch in semitones (69 is A 440 Hz), else -1.
    std::atomic<float> followedNote { -1.0f };
    bool midiSustain = false;
    CarrierSynth synth;
    Vocoder vocoder;
    VoiceFollower follower;
    OutputLimiter outputLimiter;
    std::vector<float> modulatorBuffer;
    juce::SmoothedValue<float> smoothedLevel { 1.0f }, smoothedMix { 1.0f }, smoothedWidth { 0.7f };

private:
    static BusesProperties busesFor (const kivo::Identity&);

    // The tree's raw values, read once per block on the audio thread. A value that is not a finite
    // number (a host may send one) reads as the parameter's default.
    struct RawValue
    {
        std::atomic<float>* value = nullptr;
        float fallback = 0.0f;

        float read() const noexcept
        {
            const float v = value->load (std::memory_order_relaxed);
            return std::isfinite (v) ? v : fallback;
        }
    };

    struct RawParams
    {
        RawValue carrier, unison, voices, pwm, bands, clarity, formant, mix, width, level, sustain, carrierSolo;
        RawValue follow, glide, key, scale, harmony;
    };
    RawParams raw;

    static float levelGain (float dB) noexcept;
    float gainLevelDb = 0.0f, gainForLevel = 1.0f; // the last "level" read and its gain (0 dB is 1)

    void buildModulator (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void applyMidiEvent (const juce::uint8* data, int numBytes) noexcept;
    void renderSamples (juce::AudioBuffer<float>& buffer, int start, int end, bool solo) noexcept;
    // Renders a stretch between MIDI events; while following, in slices that each first let the
    // follower hear the voice they cover.
    void renderSpan (juce::AudioBuffer<float>& buffer, int start, int end, bool solo) noexcept;
    static constexpr int followSlice = 32;
    // The carrier and the bank's output of the piece of a span in hand.
    struct SpanWork
    {
        float carrierLeft[Vocoder::maxSpan], carrierRight[Vocoder::maxSpan], gate[Vocoder::maxSpan];
        float wetLeft[Vocoder::maxSpan], wetRight[Vocoder::maxSpan];
    };
    SpanWork spanWork;
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivophonProcessor)
};
