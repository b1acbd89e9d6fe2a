/*
 * Scales stereo audio by half the gain parameter, limits it to plus or minus 0.9 and replaces NaN
 * and infinite samples with silence, unless the fault passed to the constructor switches one of
 * these steps off. That fault is tested where behaviour branches: in processBlock,
 * setStateInformation and getProgramName. The parameters live in one value tree state, which
 * processBlock reads through an atomic pointer and the state methods save and replace as XML.
 * prepareToPlay restarts the block count that times the NaN fault.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A small effect with a gain, a choice and a switch, which can be told to commit one of the faults
// the validator must catch.
class FaultyProcessor : public juce::AudioProcessor
{
public:
    enum class Fault
    {
        none,
        allocatesInBlock,    // grows a vector in processBlock
        locksInBlock,        // takes a mutex in processBlock
        outputsNaN,          // writes a NaN now and then
        exceedsCeiling,      // lets full scale through
        forgetsOnRestore,    // setStateInformation ignores the "mode" parameter
        damagedStateApplies, // a truncated state resets the parameters to their defaults
        passesNonFinite,     // lets a non-finite input through to the output
        unnamedProgram       // its one program has an empty name
    };

    explicit FaultyProcessor (Fault f = Fault::none)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          fault (f),
          apvts (*this, nullptr, "FIXTURE", layout())
    {
        // Points at a value owned by apvts, in plain units (0 to 2, not 0 to 1), so processBlock
        // needs neither a lock nor a lookup by name.
        gain = apvts.getRawParameterValue ("gain");
    }

    const juce::String getName() const override { return "Fixture"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return fault == Fault::unnamedProgram ? "" : "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay (double, int) override { counter = 0; }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        // The default gain of 1 scales by 0.5 and the maximum of 2 by 1, so a sample of 0.8 comes
        // out as 0.4 or 0.8.
        const float g = gain->load() * 0.5f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                float x = data[i];
                if (! std::isfinite (x) && fault != Fault::passesNonFinite)
                    x = 0.0f;
                // With exceedsCeiling even silence comes out as 1.0. A NaN kept by passesNonFinite
                // survives jlimit, because comparisons with NaN are false, whereas an infinity at
                // a positive gain is cut to 0.9.
                data[i] = fault == Fault::exceedsCeiling ? (x >= 0.0f ? 1.0f : -1.0f) : juce::jlimit (-0.9f, 0.9f, x * g);
            }
        }
        // The extra element makes even an empty block allocate.
        if (fault == Fault::allocatesInBlock)
            history.push_back (std::vector<float> ((size_t) buffer.getNumSamples() + 1));
        // The lock is released as soon as this statement ends; taking it is the whole fault.
        if (fault == Fault::locksInBlock)
            const std::lock_guard<std::mutex> lock (mutex);
        // The count advances only under this fault, so the NaN lands in the first sample of blocks
        // 50, 100 and so on after prepareToPlay. If such a block is empty, the next chance is 50
        // blocks later.
        if (fault == Fault::outputsNaN && ++counter % 50 == 0 && buffer.getNumSamples() > 0)
            buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    }

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        if (const auto xml = apvts.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }

    void setStateInformation (const void* data, int size) override
    {
        const auto xml = getXmlFromBinary (data, size);
        // Unreadable data gives no XML and foreign XML has another tag; either way the parameters
        // keep their values unless the fault resets them.
        if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        {
            if (fault == Fault::damagedStateApplies)
                for (auto* p : getParameters())
                    p->setValueNotifyingHost (p->getDefaultValue());
            return;
        }
        // The framework takes a value attribute of "nan" or "1e39" as it stands: drop such entries.
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (! std::isfinite ((float) child->getDoubleAttribute ("value")))
                child->removeAttribute ("value");
        // Read before replaceState overwrites it. The value is normalised, which is the scale
        // setValueNotifyingHost expects when the fault puts it back.
        const float mode = apvts.getParameter ("mode")->getValue();
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
        if (fault == Fault::forgetsOnRestore)
            apvts.getParameter ("mode")->setValueNotifyingHost (mode);
    }

private:
    // Static because it runs while apvts is still being constructed, so it must not touch the
    // object's members.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using namespace juce;
        AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<AudioParameterFloat> (ParameterID { "gain", 1 }, "Gain", 0.0f, 2.0f, 1.0f),
               std::make_unique<AudioParameterChoice> (ParameterID { "mode", 1 }, "Mode", StringArray { "A", "B", "C", "D" }, 0),
               std::make_unique<AudioParameterBool> (ParameterID { "on", 1 }, "On", true));
        return l;
    }

    Fault fault;
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float>* gain = nullptr;
    std::vector<std::vector<float>> history;
    std::mutex mutex;
    int counter = 0;
};
