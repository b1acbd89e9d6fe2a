#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A silent processor that only holds a parameter tree: what kit controls bind to when they are shown
// outside a plug-in (the control gallery, tests).
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost (const juce::Identifier& type, juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          state (*this, nullptr, type, std::move (layout))
    {
    }

    const juce::String getName() const override { return getType(); }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Sets a parameter to a value in its own units.
    void set (const char* paramID, float value)
    {
        if (auto* parameter = state.getParameter (paramID))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::AudioProcessorValueTreeState state;

private:
    juce::String getType() const { return state.state.getType().toString(); }
};
