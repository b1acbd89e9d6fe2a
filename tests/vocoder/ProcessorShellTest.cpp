// Buses, layouts, host-facing flags and latency of the two vocoder deliverables.
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray busNames (const juce::AudioProcessor& p, bool isInput)
{
    juce::StringArray names;
    for (int i = 0; i < p.getBusCount (isInput); ++i)
        names.add (p.getBus (isInput, i)->getName());
    return names;
}
} // namespace

TEST (VocoderShell, InstrumentBuses)
{
    KivophonProcessor p (kivo::kivophonIdentity);
    EXPECT_EQ (p.getName(), "KIVOPHON");
    EXPECT_EQ (busNames (p, true).joinIntoString ("|"), "Input|Sidechain");
    EXPECT_EQ (busNames (p, false).joinIntoString ("|"), "Output");
    EXPECT_FALSE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (true, 1)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (VocoderShell, MusicEffectBuses)
{
    KivophonProcessor p (kivo::kivophonFXIdentity);
    EXPECT_EQ (p.getName(), "KivophonFX");
    EXPECT_EQ (busNames (p, true).joinIntoString ("|"), "Input");
    EXPECT_EQ (busNames (p, false).joinIntoString ("|"), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
}

TEST (VocoderShell, HostFacingFlags)
{
    for (const auto* identity : { &kivo::kivophonIdentity, &kivo::kivophonFXIdentity })
    {
        KivophonProcessor p (*identity);
        EXPECT_TRUE (p.acceptsMidi());
        EXPECT_FALSE (p.producesMidi());
        EXPECT_FALSE (p.isMidiEffect());
        EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.2);
        EXPECT_EQ (p.getNumPrograms(), 1);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (0), "Default");
        p.setCurrentProgram (3);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.hasEditor());
    }
}

TEST (VocoderShell, AcceptedLayouts)
{
    using Set = juce::AudioChannelSet;
    KivophonProcessor p (kivo::kivophonIdentity);

    const auto layout = [] (Set input, Set sidechain, Set output)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (input);
        l.inputBuses.add (sidechain);
        l.outputBuses.add (output);
        return l;
    };

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::disabled(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::disabled())));

    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (noOutput));
}

TEST (VocoderShell, LatencyIsOneMillisecondAtLeastOneSample)
{
    struct Case { double rate; int latency; };
    for (const auto c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 }, Case { 22050.0, 22 },
                          Case { 1499.0, 1 }, Case { 1000.0, 1 }, Case { 8000.0, 8 }, Case { 2500.0, 3 } })
    {
        KivophonProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
    }
}
