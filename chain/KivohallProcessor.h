#pragma once

#include "Chain.h"
#include "Presets.h"
#include "plugin/Identities.h"
#include "shared/presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The processor of the vocal chain: parameters and saved state around one kivohall::Chain, and the
// host tempo and output ring it publishes for the editor.
class KivohallProcessor : public juce::AudioProcessor
{
public:
    KivohallProcessor();
    ~KivohallProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    // The root tag of the saved state, and the preset library: also read without a processor, by the
    // CLAP module's preset discovery.
    static constexpr const char* stateTag = "KIVOHALL";
    static kivo::PresetManager::Setup presetSetup();

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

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

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Applies built-in preset i (its sections switched on); finds the first built-in the values match.
    void applyPreset (int index) { kivohall::applyPreset (apvts, index); }
    std::optional<int> matchingPreset() const { return kivohall::matchingPreset (apvts); }

    static constexpr int analysisSize = 8192;

    juce::AudioProcessorValueTreeState apvts;
    // The built-ins, the library, installed and user presets, and the name of the current one.
    kivo::PresetManager presets;

    // Published for the editor; each value is its own atomic, read without locks.
    std::array<std::atomic<float>, analysisSize> analysisFifo;
    std::atomic<int> analysisWrite { 0 };
    std::atomic<double> publishedSampleRate { 48000.0 };
    std::atomic<float> hostBpm { 0.0f };

    kivohall::Chain chain;

private:
    // The tree's raw values, read on the audio thread once per block and when preparing.
    struct RawParams
    {
        std::atomic<float>* comp;
        std::atomic<float>* drive;
        std::atomic<float>* air;
        std::atomic<float>* width;
        std::atomic<float>* delay;
        std::atomic<float>* delayDiv;
        std::atomic<float>* delaySync;
        std::atomic<float>* delayMs;
        std::atomic<float>* tempo;
        std::atomic<float>* reverb;
        std::atomic<float>* shimmer;
        std::atomic<float>* lowCut;
        std::atomic<float>* highCut;
        std::atomic<float>* mix;
        std::atomic<float>* unison;
        std::atomic<float>* toneOn;
        std::atomic<float>* spaceOn;
        std::atomic<float>* echoOn;
        std::atomic<float>* verbOn;
        std::atomic<float>* decay;
        std::atomic<float>* output;
    };
    RawParams raw;

    void readSettings() noexcept;
    double blockTempo() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivohallProcessor)
};
