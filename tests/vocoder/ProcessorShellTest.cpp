// Buses, layouts, host-facing flags and latency of the two vocoder deliverables.
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Names are collected in bus index order, so the joined strings compared below pin the number of
// buses, their spelling and their order in one check.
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
    // The instrument starts with its main input off and the side chain on, so a host routes the
    // voice through the side chain by default.
    EXPECT_FALSE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (true, 1)->isEnabled());
    // The default layout is asked for here because a disabled bus reports an empty current layout.
    // It shows what the bus becomes once a host switches it on.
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
        // Index 3 lies outside the single program, and selecting it must leave the current index
        // at 0.
        p.setCurrentProgram (3);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.hasEditor());
    }
}

TEST (VocoderShell, AcceptedLayouts)
{
    using Set = juce::AudioChannelSet;
    KivophonProcessor p (kivo::kivophonIdentity);

    // The order of the two adds matters: input 0 is the main bus and input 1 the side chain, as
    // the processor declares them. Swapped, each case below would ask about a different layout.
    const auto layout = [] (Set input, Set sidechain, Set output)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (input);
        l.inputBuses.add (sidechain);
        l.outputBuses.add (output);
        return l;
    };

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::stereo())));
    // Both inputs may be off together, and a mono output is as acceptable as a stereo one.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::disabled(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo(), Set::disabled())));

    // This goes to isBusesLayoutSupported directly, because checkBusesLayoutSupported compares the
    // bus counts first and would refuse a layout without outputs before the processor's own check
    // ran.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (noOutput));
}

TEST (VocoderShell, LatencyIsOneMillisecondAtLeastOneSample)
{
    // The expected latency is the rate divided by 1000 and rounded to the nearest sample: 1499 Hz
    // gives 1.499 and so 1, while 2500 Hz gives 2.5 and goes up to 3.
    struct Case { double rate; int latency; };
    for (const auto c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 }, Case { 22050.0, 22 },
                          Case { 1499.0, 1 }, Case { 1000.0, 1 }, Case { 8000.0, 8 }, Case { 2500.0, 3 } })
    {
        KivophonProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
    }
}

// The standalone application switches off every bus but the main ones and has no host to route a
// side chain: there the instrument hears its main input, and both vocode a voice on it. The plug-in
// formats keep the layouts above.
TEST (VocoderShell, StandaloneHearsTheVoiceOnTheMainInput)
{
    for (const auto* identity : { &kivo::kivophonIdentity, &kivo::kivophonFXIdentity })
    {
        SCOPED_TRACE (identity->productName);
        // The wrapper type is taken over while a processor is being constructed, so it has to be
        // set before the constructor runs. It is put back right after, or the plug-in instance at
        // the end would be built as a standalone too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        KivophonProcessor p (*identity);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        p.disableNonMainBuses(); // what the standalone wrapper does next

        // This is an assertion because the channel counts and the levels below mean nothing with
        // the input off.
        ASSERT_TRUE (p.getBus (true, 0)->isEnabled());
        EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
        EXPECT_EQ (p.getTotalNumInputChannels(), 2);

        // One block of 4800 samples at 48 kHz is 100 ms, with the note starting at its first
        // sample.
        const int n = 4800;
        p.prepareToPlay (48000.0, n);
        juce::AudioBuffer<float> buffer (2, n);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                buffer.setSample (ch, s, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);

        // The noise spans -0.3 to 0.3, so its peak comes close to 0.3 while its RMS is only about
        // 0.17. A level above 0.25 therefore has to reflect the peaks.
        EXPECT_GT (p.inputLevel.load(), 0.25f);
        // processBlock works in place, so the buffer now holds the output. Only the second half is
        // measured, 50 ms after the note began, which keeps the onset out of the figure.
        EXPECT_GT (buffer.getRMSLevel (0, n / 2, n / 2), 0.01f); // about -40 dBFS
    }

    KivophonProcessor plugin (kivo::kivophonIdentity);
    EXPECT_FALSE (plugin.getBus (true, 0)->isEnabled());
}
