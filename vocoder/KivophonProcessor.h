#pragma once

#include "Params.h"
#include "plugin/Identities.h"
#include "shared/dsp/OutputLimiter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <vector>

// The processor of both vocoder deliverables: the instrument (voice on the side chain) and the music
// effect (voice on the main input). They differ only in name and buses, given by the identity.
class KivophonProcessor : public juce::AudioProcessor
{
public:
    explicit KivophonProcessor (const kivo::Identity& identity = kivo::kivophonIdentity);
    ~KivophonProcessor() override;

    static constexpr int currentStateVersion = 3;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return identity.productName; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return identity.tailSeconds; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    const kivo::Identity& identity;

    juce::AudioProcessorValueTreeState apvts;
    juce::MidiKeyboardState keyboardState;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<int> noteOnCount { 0 };
    bool midiSustain = false;
    OutputLimiter outputLimiter;
    std::vector<float> modulatorBuffer;
    juce::SmoothedValue<float> smoothedLevel { 1.0f }, smoothedMix { 1.0f }, smoothedWidth { 0.7f };

private:
    static BusesProperties busesFor (const kivo::Identity&);

    // The tree's raw values, read once per block on the audio thread.
    struct RawParams
    {
        std::atomic<float>* carrier;
        std::atomic<float>* unison;
        std::atomic<float>* voices;
        std::atomic<float>* pwm;
        std::atomic<float>* bands;
        std::atomic<float>* clarity;
        std::atomic<float>* formant;
        std::atomic<float>* mix;
        std::atomic<float>* width;
        std::atomic<float>* level;
        std::atomic<float>* sustain;
        std::atomic<float>* carrierSolo;
    };
    RawParams raw;

    static float levelGain (float dB) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivophonProcessor)
};
