#include "KivophonProcessor.h"

#include "KivophonEditor.h"

#include <cmath>

KivophonProcessor::BusesProperties KivophonProcessor::busesFor (const kivo::Identity& id)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    auto buses = BusesProperties().withInput ("Input", stereo, id.mainInputOnByDefault);
    if (id.hasSidechain)
        buses = buses.withInput ("Sidechain", stereo, true);
    return buses.withOutput ("Output", stereo, true);
}

KivophonProcessor::KivophonProcessor (const kivo::Identity& id)
    : juce::AudioProcessor (busesFor (id)),
      identity (id),
      apvts (*this, nullptr, "PARAMETERS", Params::createLayout())
{
    const auto get = [this] (const char* paramId) { return apvts.getRawParameterValue (paramId); };
    raw = { get ("carrier"), get ("unison"), get ("voices"), get ("pwm"), get ("bands"), get ("clarity"),
            get ("formant"), get ("mix"), get ("width"), get ("level"), get ("sustain"), get ("carrierSolo") };
}

KivophonProcessor::~KivophonProcessor() = default;

bool KivophonProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    if (layouts.outputBuses.isEmpty() || ! monoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    for (const auto& input : layouts.inputBuses)
        if (! input.isDisabled() && ! monoOrStereo (input))
            return false;

    return true;
}

juce::AudioProcessorEditor* KivophonProcessor::createEditor()
{
    return new KivophonEditor (*this);
}

float KivophonProcessor::levelGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

void KivophonProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    outputLimiter.prepare (sampleRate);
    setLatencySamples (outputLimiter.lookahead);

    modulatorBuffer.assign ((size_t) std::max (1, maximumExpectedSamplesPerBlock), 0.0f);

    smoothedLevel.reset (sampleRate, 0.02);
    smoothedMix.reset (sampleRate, 0.02);
    smoothedWidth.reset (sampleRate, 0.02);
    smoothedLevel.setCurrentAndTargetValue (levelGain (raw.level->load()));
    smoothedMix.setCurrentAndTargetValue (raw.mix->load());
    smoothedWidth.setCurrentAndTargetValue (raw.width->load());
}

void KivophonProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

void KivophonProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    apvts.state.setProperty ("stateVersion", currentStateVersion, nullptr);
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KivophonProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    const int version = apvts.state.getProperty ("stateVersion", 1);
    if (version <= 1)
    {
        // Version 1 stored these four with other meanings: they start again from their defaults.
        for (const auto* paramId : { "carrier", "unison", "bands", "carrierSolo" })
            if (auto* param = apvts.getParameter (paramId))
                param->setValueNotifyingHost (param->getDefaultValue());
    }

    if (version <= 2)
        apvts.state.setProperty ("stateVersion", currentStateVersion, nullptr);
}
