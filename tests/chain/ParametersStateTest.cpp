// Parameters, value and typed texts, presets and the saved state of the vocal chain.
#include "chain/KivohallProcessor.h"
#include "support/ParameterAccess.h"

#include <gtest/gtest.h>

using namespace kivo::test;

namespace
{
// The order matters: the first test compares entry i with the processor's parameter i and with row
// i of its own table. A new parameter therefore needs its id here and its row there at the same
// position, and the literal counts of 21 in these tests must follow. The saved-state test uses the
// list only as a set of ids, without regard to order.
const char* const allIds[] = { "comp",    "drive",  "air",     "width",  "delay",   "delayDiv", "delaySync",
                               "delayMs", "tempo",  "reverb",  "shimmer", "lowCut", "highCut",  "mix",
                               "unison",  "toneOn", "spaceOn", "echoOn", "verbOn",  "decay",    "output" };
} // namespace

TEST (ChainParameters, TwentyOneInHostOrderWithNamesAndDefaults)
{
    KivohallProcessor p;
    struct Expected { const char* name; float defaultValue; };
    // Defaults are in real units, not the 0 to 1 a host sees. For the choice parameter "Delay
    // Time" the value is an index, so 1.0 means the second division, "1/8 dotted"; for the
    // switches 1.0 means on.
    const Expected expected[] = {
        { "Comp", 0.55f },    { "Drive", 0.30f },      { "Air", 0.65f },        { "Width", 0.50f },
        { "Delay", 0.28f },   { "Delay Time", 1.0f },  { "Delay Sync", 1.0f },  { "Delay Free Time", 350.0f },
        { "Tempo (no host)", 100.0f }, { "Reverb", 0.35f }, { "Shimmer", 0.25f }, { "Low Cut", 20.0f },
        { "High Cut", 20000.0f }, { "Mix", 1.0f },     { "Unison", 0.0f },      { "Tone On", 1.0f },
        { "Space On", 1.0f }, { "Echo On", 1.0f },     { "Verb On", 1.0f },     { "Decay", 2.8f },
        { "Output", 0.0f },
    };

    const auto& params = p.getParameters();
    // An ASSERT rather than an EXPECT, because the loop below indexes 21 entries and must not run
    // over a shorter list.
    ASSERT_EQ (params.size(), 21);
    for (int i = 0; i < 21; ++i)
    {
        // The list holds the base parameter type; the id and the conversion between 0 to 1 and
        // real units come with RangedAudioParameter.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), allIds[i]);
        EXPECT_EQ (ranged->getName (64), expected[i].name);
        // getDefaultValue is normalised, so it is converted back before comparing. Near 20000
        // neighbouring floats are about 0.002 apart, so for "highCut" this tolerance demands the
        // exact value.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected[i].defaultValue, 1e-4) << allIds[i];
    }
    // Presets and saved states refer to a division by its index in this list, so inserting or
    // reordering entries would change what they mean.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (param (p, "delayDiv")).choices,
               (juce::StringArray { "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" }));
}

TEST (ChainParameters, ValueTexts)
{
    KivohallProcessor p;
    struct Case { const char* id; float value; const char* text; };
    // The cut filters are tried on both sides of the point where the text turns to "Off": lowCut
    // between 21 and 22 Hz, highCut between 19490 and 19500 Hz. 19490 rounds to "19.5 kHz", so the
    // decision has to come from the value and not from the rounded text.
    const Case cases[] = {
        { "comp", 0.55f, "55 %" },        { "mix", 1.0f, "100 %" },       { "shimmer", 0.0f, "0 %" },
        { "delayMs", 350.0f, "350 ms" },  { "tempo", 100.0f, "100 BPM" }, { "lowCut", 20.0f, "Off" },
        { "lowCut", 21.0f, "Off" },       { "lowCut", 22.0f, "22 Hz" },   { "lowCut", 500.0f, "500 Hz" },
        { "highCut", 20000.0f, "Off" },   { "highCut", 19500.0f, "Off" }, { "highCut", 19490.0f, "19.5 kHz" },
        { "highCut", 12500.0f, "12.5 kHz" }, { "highCut", 2000.0f, "2.0 kHz" }, { "decay", 2.8f, "2.8 s" },
        { "output", -3.5f, "-3.5 dB" },   { "output", 0.0f, "0.0 dB" },   { "output", 12.0f, "12.0 dB" },
        { "delayDiv", 3.0f, "1/4 dotted" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (p, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (ChainParameters, TypedTexts)
{
    KivohallProcessor p;
    struct Case { const char* id; const char* text; float value; };
    // A "k" in either case multiplies by 1000, and percent parameters divide by 100 with or
    // without the sign, so "75" gives 0.75. "Off" goes to the end of the range where that filter
    // is off: the top for highCut, the bottom for lowCut. Numbers out of range are clamped: "250"
    // to 1.0, "5" ms to 20 ms, "+30" dB to 12 dB.
    const Case cases[] = {
        { "highCut", "2.5k", 2500.0f },   { "highCut", "2.5 kHz", 2500.0f }, { "highCut", "2500", 2500.0f },
        { "highCut", "12.5K", 12500.0f }, { "highCut", "Off", 20000.0f },     { "lowCut", "Off", 20.0f },
        { "lowCut", "  150 Hz", 150.0f }, { "comp", "75", 0.75f },           { "comp", "55 %", 0.55f },
        { "mix", "250", 1.0f },           { "delayMs", "400 ms", 400.0f },   { "delayMs", "5", 20.0f },
        { "tempo", "128 BPM", 128.0f },   { "decay", "4.5 s", 4.5f },        { "output", "-6 dB", -6.0f },
        { "output", "+30", 12.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (typed (p, c.id, c.text), c.value, 1e-3) << c.id << " '" << c.text << "'";

    // What the user sees after typing.
    EXPECT_EQ (param (p, "highCut").getText (param (p, "highCut").getValueForText ("Off"), 64), "Off");
    // getValueForText returns a normalised value and getText takes one, so the two chain without
    // conversion.
    EXPECT_EQ (param (p, "lowCut").getText (param (p, "lowCut").getValueForText ("Off"), 64), "Off");
}

// A built-in sets its ten sound values and switches its four sections on (so that what came before
// cannot silence its echo or hall); mix, cuts, tempo and sync stay the user's.
TEST (ChainPresets, ApplySetsTheTenSoundParametersAndSwitchesTheSectionsOn)
{
    KivohallProcessor p;
    // Everything set before the preset differs from its default. A preset that reset mix, lowCut,
    // delaySync or unison would show up below, and so would one that left a section off.
    setReal (p, "mix", 0.5f);
    for (const auto* section : { "toneOn", "spaceOn", "echoOn", "verbOn" })
        setReal (p, section, 0.0f);
    setReal (p, "lowCut", 120.0f);
    setReal (p, "delaySync", 0.0f);
    setReal (p, "unison", 1.0f);

    p.applyPreset (2); // Stadium
    const std::pair<const char*, float> stadium[] = { { "comp", 0.50f },  { "drive", 0.35f },  { "air", 0.70f },
                                                      { "width", 0.75f }, { "delay", 0.40f },  { "delayDiv", 2.0f },
                                                      { "reverb", 0.60f }, { "decay", 4.5f },  { "output", 0.0f },
                                                      { "shimmer", 0.45f } };
    for (const auto& [id, value] : stadium)
        EXPECT_NEAR (real (p, id), value, 0.005f) << id;

    for (const auto* section : { "toneOn", "spaceOn", "echoOn", "verbOn" })
        EXPECT_EQ (real (p, section), 1.0f) << section;

    EXPECT_FLOAT_EQ (real (p, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (real (p, "lowCut"), 120.0f);
    EXPECT_FLOAT_EQ (real (p, "delaySync"), 0.0f);
    EXPECT_FLOAT_EQ (real (p, "unison"), 1.0f);

    // Out of range: nothing changes.
    p.applyPreset (4);
    // Valid indices are 0 to 3, so 4 and -1 are the nearest invalid ones on either side. The
    // Stadium values applied before must survive both calls.
    p.applyPreset (-1);
    EXPECT_NEAR (real (p, "comp"), 0.50f, 1e-6);
    EXPECT_EQ (p.matchingPreset(), std::optional<int> (2));
}

TEST (ChainPresets, RecognitionWithinTolerance)
{
    KivohallProcessor p;
    EXPECT_EQ (p.matchingPreset(), std::optional<int> (0)) << "defaults are Signature";

    for (int i = 0; i < 4; ++i)
    {
        p.applyPreset (i);
        EXPECT_EQ (p.matchingPreset(), std::optional<int> (i)) << kivohall::presets()[(size_t) i].name;
    }

    p.applyPreset (0);
    setReal (p, "decay", 2.804f);
    EXPECT_EQ (p.matchingPreset(), std::optional<int> (0)) << "0.004 off still matches";
    setReal (p, "decay", 2.81f);
    EXPECT_EQ (p.matchingPreset(), std::nullopt) << "0.01 off does not";

    // Applying the preset again puts decay back; otherwise its 2.81 would already prevent a match
    // and the division would not be tested. The next case starts afresh for the same reason.
    p.applyPreset (0);
    setReal (p, "delayDiv", 2.0f);
    EXPECT_EQ (p.matchingPreset(), std::nullopt) << "division must match";

    p.applyPreset (0);
    setReal (p, "mix", 0.2f);
    setReal (p, "unison", 1.0f);
    EXPECT_EQ (p.matchingPreset(), std::optional<int> (0)) << "fields the presets leave alone are not compared";
}

TEST (ChainState, SavedStateHasTheTreeForm)
{
    KivohallProcessor p;
    setReal (p, "delayMs", 350.0f);
    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KIVOHALL");
    // Together with the search for each id below, the count proves that every parameter is saved
    // exactly once: 21 children holding 21 different ids leave no room for a duplicate or an
    // extra.
    EXPECT_EQ (xml->getNumChildElements(), 21);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
        if (child->getStringAttribute ("id") == "delayMs")
        {
            // The state stores real units; a normalised value would lie between 0 and 1.
            EXPECT_EQ (child->getDoubleAttribute ("value"), 350.0);
        }
        if (child->getStringAttribute ("id") == "delayDiv")
        {
            // A choice is saved as its index, here the default 1, and not as its text.
            EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), 1.0);
        }
    }
    for (const auto* id : allIds)
        EXPECT_TRUE (ids.contains (id)) << id;
}

TEST (ChainState, RoundTripAndUiWidth)
{
    KivohallProcessor a;
    setReal (a, "comp", 0.8f);
    setReal (a, "delayDiv", 4.0f);
    setReal (a, "highCut", 8000.0f);
    setReal (a, "verbOn", 0.0f);
    // The editor width is a property of the tree's root and not a parameter, so it travels as an
    // attribute beside the PARAM children. The nullptr means no undo manager.
    a.apvts.state.setProperty ("uiWidth", 1200, nullptr);

    KivohallProcessor b;
    const auto block = save (a);
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (real (b, "comp"), 0.8f, 1e-6);
    EXPECT_FLOAT_EQ (real (b, "delayDiv"), 4.0f);
    EXPECT_FLOAT_EQ (real (b, "highCut"), 8000.0f);
    EXPECT_FLOAT_EQ (real (b, "verbOn"), 0.0f);
    // XML carries the property as text, so the cast makes this a comparison of numbers whatever
    // type the restored var holds.
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiWidth"), 1200);
}

TEST (ChainState, UnusableStateIsIgnored)
{
    // Well-formed and with a valid comp value, so only the check of the root's name can keep 0.9
    // from being loaded.
    const juce::String wrongRoot = "<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"comp\" value=\"0.9\"/></PARAMETERS>";
    const juce::String notXml = "this is not xml at all";

    std::vector<juce::MemoryBlock> blocks { blockFromXml (wrongRoot), blockFromXml (notXml) };
    blocks.emplace_back ("\x56\x43\x32\x21\x10", 5); // too short
    // Here the first argument is a size, and true asks for zeroed memory; without it the contents
    // would be undefined.
    blocks.emplace_back (64, true);                     // zeros: no magic number

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        KivohallProcessor p;
        // 0.3 is neither the default 0.55 nor the 0.9 in the wrong-root state, so both a reset and
        // a partial load would be noticed.
        setReal (p, "comp", 0.3f);
        p.setStateInformation (blocks[i].getData(), (int) blocks[i].getSize());
        EXPECT_NEAR (real (p, "comp"), 0.3f, 1e-6) << "block " << i;
    }
}

TEST (ChainState, DamagedValuesKeepTheirParameters)
{
    // A lower-case root is accepted (case is ignored); a value that is not one finite number (not
    // a number at all, or one with more after it) keeps the parameter's present value; values out of
    // range are clamped; a parameter missing from the state returns to its default (the parameter
    // tree's own behaviour).
    const juce::String xml = "<?xml version=\"1.0\"?><kivohall>"
                             "<PARAM id=\"comp\" value=\"nan\"/><PARAM id=\"drive\" value=\"inf\"/>"
                             "<PARAM id=\"air\" value=\"0.1\"/><PARAM id=\"decay\" value=\"99\"/>"
                             "<PARAM id=\"mix\" value=\"abc\"/><PARAM id=\"reverb\" value=\"0.5x\"/>"
                             "<PARAM id=\"bogus\" value=\"3\"/></kivohall>";
    KivohallProcessor p;
    // These values differ from the defaults, which tells "kept" from "reset": comp must stay at
    // 0.3 and not fall back to 0.55, while width, absent from the state, must go from 0.9 to its
    // default 0.5.
    setReal (p, "comp", 0.3f);
    setReal (p, "drive", 0.7f);
    setReal (p, "width", 0.9f);
    setReal (p, "mix", 0.8f);
    setReal (p, "reverb", 0.2f);
    const auto block = blockFromXml (xml);
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_NEAR (real (p, "comp"), 0.3f, 1e-6);
    EXPECT_NEAR (real (p, "drive"), 0.7f, 1e-6);
    // air follows two unusable entries in the state, so this also shows that a bad value does not
    // stop the rest from loading.
    EXPECT_NEAR (real (p, "air"), 0.1f, 1e-6);
    EXPECT_NEAR (real (p, "width"), 0.5f, 1e-6);
    EXPECT_NEAR (real (p, "decay"), 6.0f, 1e-6);
    EXPECT_NEAR (real (p, "mix"), 0.8f, 1e-6);
    EXPECT_NEAR (real (p, "reverb"), 0.2f, 1e-6);

    const auto saved = save (p);
    const auto reread = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (reread, nullptr);
    // Loading the lower-case root must not rename the tree: what is saved afterwards carries the
    // upper-case name again.
    EXPECT_EQ (reread->getTagName(), "KIVOHALL");
}

TEST (ChainProcessor, HostFacingShell)
{
    KivohallProcessor p;
    EXPECT_EQ (p.getName(), "Kivohall");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    // The tail follows the settings: 24 echo times (12 ping-pong round trips at 0.42 to fall 90 dB),
    // then 1.5 decay times of reverb (60 dB each), and 0.1 s for the fixed delays.
    const double tail = p.getTailLengthSeconds();
    // A beat at 100 BPM lasts 0.6 s, so a dotted eighth is 0.75 × 0.6 = 0.45 s and the sum is 0.1
    // + 10.8 + 4.2 = 15.1 s. Nothing has been prepared or processed here, so the tail has to come
    // from the parameters alone.
    EXPECT_NEAR (tail, 0.1 + 24 * 0.45 + 1.5 * 2.8, 1e-6); // 1/8 dotted at the 100 BPM of "Tempo"
    p.apvts.getParameter ("decay")->setValueNotifyingHost (p.apvts.getParameter ("decay")->convertTo0to1 (6.0f));
    EXPECT_NEAR (p.getTailLengthSeconds() - tail, 1.5 * (6.0 - 2.8), 1e-5);
    for (const auto* id : { "echoOn", "verbOn" })
        p.apvts.getParameter (id)->setValueNotifyingHost (0.0f);
    // With both sections off their terms drop out entirely, and only the fixed 0.1 s remains.
    EXPECT_NEAR (p.getTailLengthSeconds(), 0.1, 1e-9);
    // The built-in presets are not offered as host programs; the host sees a single one.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // Builds exactly one bus each way, because JUCE refuses a layout whose bus count differs from
    // the processor's before asking about the channel sets.
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::create5point1(), stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::disabled(), stereo)));
}
