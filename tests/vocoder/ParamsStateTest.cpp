// Parameters, value texts and the saved state of the vocoder deliverables.
#include "vocoder/KivophonProcessor.h"
#include "support/ParameterAccess.h"

#include <gtest/gtest.h>

using namespace kivo::test;

namespace
{
// Builds the saved text by hand, so a test can choose root tags, versions and attributes that save
// would not write. Nothing is escaped: a quote or angle bracket in an argument lands in the text
// as markup, which some tests below rely on. Empty rootAttributes leave one space before the
// closing bracket, which is still well-formed XML.
juce::String stateXml (const juce::String& rootTag, const juce::String& rootAttributes,
                       const std::vector<std::pair<const char*, const char*>>& params)
{
    // A space, not a line break, follows the declaration, as in the text a real save writes. Keep
    // the encoding part exactly as it is: a later test finds it by string replacement, and a
    // search that misses would leave that test with an ordinary text.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + " " + rootAttributes + ">";
    for (const auto& [id, value] : params)
        xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return xml + "</" + rootTag + ">";
}

// Each value differs from its parameter's default (bands 2 against 5, mix 0.4 against 1), so a
// test can tell a restored value from a reset one. The five voice-following parameters are left
// out on purpose of the upgrade test, which appends them itself.
const std::initializer_list<std::pair<const char*, const char*>> storedValues {
    { "carrier", "2" }, { "unison", "1" }, { "voices", "5" }, { "pwm", "0.25" }, { "bands", "2" },
    { "clarity", "0.9" }, { "formant", "-3.5" }, { "mix", "0.4" }, { "width", "0.2" },
    { "level", "-6" }, { "sustain", "1" }, { "carrierSolo", "1" }
};
} // namespace

// The table is compared by index with the processor's list, so its order is part of the test: a
// parameter inserted in the middle fails here even when its name and default are right.
TEST (VocoderParameters, SeventeenInHostOrderWithNamesAndDefaults)
{
    KivophonProcessor p;
    struct Expected { const char* id; const char* name; float defaultValue; };
    // Defaults are in real units. For a choice they are an index, so the 5 of "bands" is the sixth
    // entry, not five bands.
    const Expected expected[] = {
        { "carrier", "Carrier", 0.0f }, { "unison", "Unison", 0.0f }, { "voices", "Unison Voices", 3.0f },
        { "pwm", "PWM", 0.5f }, { "bands", "Bands", 5.0f }, { "clarity", "Clarity", 0.6f },
        { "formant", "Formant", 0.0f }, { "mix", "Mix", 1.0f }, { "width", "Width", 0.7f },
        { "level", "Level", 0.0f }, { "sustain", "Sustain", 0.0f }, { "carrierSolo", "Carrier Solo", 0.0f },
        { "follow", "Follow Voice", 0.0f }, { "glide", "Glide", 30.0f }, { "key", "Key", 0.0f },
        { "scale", "Scale", 0.0f }, { "harmony", "Harmony", 0.0f },
    };

    const auto& params = p.getParameters();
    // Ends the test on another count, because the loop below uses one index for both the table and
    // the list.
    ASSERT_EQ (params.size(), 17);
    for (int i = 0; i < 17; ++i)
    {
        // The ID and the conversion to real units belong to the ranged class, not to the base
        // class the list holds. The assertion after the cast keeps a null pointer from being
        // dereferenced.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id);
        // The argument is the greatest length allowed, far above the longest name here, so no name
        // is cut before the comparison.
        EXPECT_EQ (ranged->getName (100), expected[i].name);
        // Units such as dB and st are already part of the value text, as the next test shows, so
        // the label has to stay empty for them not to appear twice in a host that prints both.
        EXPECT_EQ (ranged->getLabel(), "");
        // The default is reported in the range 0 to 1 and is converted back to real units first.
        // That conversion can round, hence a float comparison with tolerance.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected[i].defaultValue) << expected[i].id;
        EXPECT_EQ (ranged->getVersionHint(), 1);
    }
}

TEST (VocoderParameters, ValueTexts)
{
    KivophonProcessor p;
    struct Case { const char* id; float value; const char* text; };
    // Rounding comes before the sign: 0.04 and -0.04 both become a bare 0.0, while 0.05 becomes
    // +0.1. The widths 0.125, 0.375 and 0.625 are exact in binary, so 12.5, 37.5 and 62.5 are true
    // ties and go to 12, 38 and 62.
    const Case cases[] = {
        { "formant", 0.04f, "0.0 st" }, { "formant", -0.04f, "0.0 st" }, { "formant", 0.05f, "+0.1 st" },
        { "formant", 3.46f, "+3.5 st" }, { "formant", -12.0f, "-12.0 st" },
        { "level", -24.0f, "-24.0 dB" }, { "level", 12.0f, "+12.0 dB" }, { "level", 0.0f, "0.0 dB" },
        { "pwm", 0.05f, "5%" }, { "pwm", 0.95f, "95%" }, { "mix", 1.0f, "100%" }, { "clarity", 0.6f, "60%" },
        { "width", 0.125f, "12%" }, // 12.5 rounds to the even neighbour
        { "width", 0.375f, "38%" }, { "width", 0.625f, "62%" },
        { "carrier", 1.0f, "Super Saw" }, { "bands", 0.0f, "4" }, { "voices", 7.0f, "7" },
        { "unison", 1.0f, "On" }, { "sustain", 0.0f, "Off" },
        { "glide", 30.0f, "30 ms" }, { "glide", 0.0f, "0 ms" }, { "glide", 250.0f, "250 ms" },
        { "key", 1.0f, "C#" }, { "key", 11.0f, "B" }, { "scale", 0.0f, "Off" }, { "scale", 3.0f, "Minor" },
        { "harmony", 3.0f, "Fifth Up" }, { "harmony", 7.0f, "Triad in Key" },
    };
    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        // Texts are made from the 0 to 1 form a host uses, so the real value is converted first
        // and passes through the parameter's range on the way.
        EXPECT_EQ (prm.getText (prm.convertTo0to1 (c.value), 1024), c.text) << c.id << " " << c.value;
    }
}

TEST (VocoderParameters, TypedTextUsesTheLeadingNumberAndClamps)
{
    KivophonProcessor p;
    struct Case { const char* id; const char* text; float value; };
    // Out-of-range numbers end at the nearest limit: 9 voices become 7, a formant of -40 becomes
    // -12, a glide of 900 becomes 250. A typed 0.25 in "mix" is a quarter of one percent, 0.0025.
    // Text without a number gives 0 for "level", which is also its default, so that case cannot
    // tell the two apart.
    const Case cases[] = {
        // Percent parameters read the number as the percentage they show, with or without the sign.
        { "mix", "60", 0.6f }, { "mix", "0.25", 0.0025f }, { "formant", "+3.5 st", 3.5f },
        { "mix", "25%", 0.25f }, { "width", "70 %", 0.7f }, { "pwm", "5%", 0.05f }, { "clarity", "250%", 1.0f },
        { "level", "-6 dB", -6.0f }, { "level", "loud", 0.0f }, { "voices", "9", 7.0f },
        { "formant", "-40", -12.0f }, { "glide", "45 ms", 45.0f }, { "glide", "45", 45.0f }, { "glide", "900", 250.0f },
    };
    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        // The tolerance absorbs the trip through the 0 to 1 range, yet is small enough to keep
        // 0.0025 apart from 0 and from 0.25.
        EXPECT_NEAR (prm.convertFrom0to1 (prm.getValueForText (c.text)), c.value, 1e-4f) << c.id << " '" << c.text << "'";
    }
}

// The argument is the choice index as a float, not a number of bands. Indices outside the list
// clamp to its ends, so 99 gives 32 and -3 gives 4.
TEST (VocoderParameters, BandChoicesMapToBandCounts)
{
    EXPECT_EQ (Params::bandCountFor (0.0f), 4);
    EXPECT_EQ (Params::bandCountFor ((float) Params::bandChoices.indexOf ("32")), 32);
    EXPECT_EQ (Params::bandCountFor (99.0f), 32);
    EXPECT_EQ (Params::bandCountFor (-3.0f), 4);
    // Joining the names checks their number, order and spelling at once. The order matters because
    // states store the index: moving a name would change the carrier of saved sessions.
    EXPECT_EQ (Params::carrierNames.joinIntoString ("|"), "Saw|Super Saw|Square");
}

// Checks the block byte by byte: four marker bytes, a four-byte little-endian length, the XML text
// and a closing zero. That makes 8 + length + 1 bytes, the length + 9 compared below.
TEST (VocoderState, FreshInstanceSavesVersionFourAndSeventeenParams)
{
    KivophonProcessor p;
    const auto block = save (p);

    // More than nine bytes means that at least one byte of text exists, and that the header reads
    // below stay inside the block.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) length + 9, block.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    // The stored length counts bytes of UTF-8 and leaves out the closing zero.
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 4);
    // The editor's properties are written once something has set them, so a new instance has
    // neither.
    EXPECT_FALSE (xml->hasAttribute ("uiWidth"));
    EXPECT_FALSE (xml->hasAttribute ("uiKeys"));
    EXPECT_EQ (xml->getNumChildElements(), 17);
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getTagName(), "PARAM");
}

// Four parameters and two editor properties go from one instance through a block into a second
// one. The second starts from its defaults, which differ from the four values, so a restore that
// did nothing would be noticed.
TEST (VocoderState, SavedValuesAreRealUnitsAndRestoreIntoAnotherInstance)
{
    KivophonProcessor a;
    setReal (a, "formant", 3.5f);
    setReal (a, "level", -6.0f);
    setReal (a, "voices", 5.0f);
    setReal (a, "bands", 2.0f);
    // Properties on the root of the state tree become attributes of the root element, beside the
    // version, and not PARAM children.
    a.apvts.state.setProperty ("uiWidth", 1380, nullptr);
    a.apvts.state.setProperty ("uiKeys", true, nullptr);

    const auto block = save (a);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The XML holds 3.5 semitones and not a position between 0 and 1, so a stored value keeps its
    // meaning if a range is changed. Both 3.5 and -6 are exact in binary, so the strict double
    // comparison holds.
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "formant")->getDoubleAttribute ("value"), 3.5);
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "level")->getDoubleAttribute ("value"), -6.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "voices")->getIntAttribute ("value"), 5);

    KivophonProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (b, "formant"), 3.5f);
    EXPECT_FLOAT_EQ (real (b, "level"), -6.0f);
    EXPECT_FLOAT_EQ (real (b, "voices"), 5.0f);
    EXPECT_FLOAT_EQ (real (b, "bands"), 2.0f);
    EXPECT_EQ ((int) b.apvts.state.getProperty ("uiWidth"), 1380);
    EXPECT_TRUE ((bool) b.apvts.state.getProperty ("uiKeys"));

    // Saving what was restored gives the same bytes.
    EXPECT_EQ (save (b), block);
}

// A version 1 state loses its carrier, unison, bands and carrierSolo values to the defaults, while
// the other eight load as stored. The stored bands index 2, for example, must come out as 5.
TEST (VocoderState, VersionOneResetsTheFourReinterpretedParameters)
{
    // A missing attribute, text that is not a number and 0 are treated like version 1.
    for (const auto* versionAttribute : { "", "stateVersion=\"1\"", "stateVersion=\"abc\"", "stateVersion=\"0\"" })
    {
        // A new instance for each pass, so a value left by one attribute cannot satisfy the checks
        // for the next.
        KivophonProcessor p;
        const auto block = blockFromXml (stateXml ("PARAMETERS", versionAttribute, storedValues));
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (real (p, "carrier"), 0.0f) << versionAttribute;
        EXPECT_EQ (real (p, "unison"), 0.0f);
        EXPECT_EQ (real (p, "bands"), 5.0f);
        EXPECT_EQ (real (p, "carrierSolo"), 0.0f);
        EXPECT_EQ (real (p, "voices"), 5.0f);
        EXPECT_FLOAT_EQ (real (p, "pwm"), 0.25f);
        EXPECT_FLOAT_EQ (real (p, "clarity"), 0.9f);
        EXPECT_FLOAT_EQ (real (p, "formant"), -3.5f);
        EXPECT_FLOAT_EQ (real (p, "mix"), 0.4f);
        EXPECT_FLOAT_EQ (real (p, "width"), 0.2f);
        EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);
        EXPECT_EQ (real (p, "sustain"), 1.0f);

        // The pointer and the size come from two separate saves. Both temporary blocks live until
        // the end of the whole expression, so the pointer stays valid during parsing, and two
        // saves in a row must give the same size.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (save (p).getData(), (int) save (p).getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 4);
        // Saved before presets had names: none is shown, and none is saved.
        EXPECT_EQ (p.presets.currentName(), "");
        EXPECT_FALSE (xml->hasAttribute ("presetName"));
    }
}

// A session saved before voice following restores to the sound it had, even into an instance that
// is following with its own settings; from version 4 on the following settings are kept.
TEST (VocoderState, UpgradeToVersionFourStartsFollowingOff)
{
    auto withFollow = std::vector<std::pair<const char*, const char*>> (storedValues);
    // For glide, key, scale and harmony the stored value, the instance's value and the default are
    // three different numbers, so the result shows its source. Glide has 120 stored, 80 in the
    // instance and 30 by default.
    withFollow.insert (withFollow.end(), { { "follow", "1" }, { "glide", "120" }, { "key", "4" }, { "scale", "2" }, { "harmony", "7" } });

    for (const auto* version : { "", "2", "3", "4" })
        for (const bool storesFollow : { false, true })
        {
            KivophonProcessor p;
            // The first entry names std::pair and thereby fixes the element type; the bare braces
            // after it convert to that type.
            for (const auto& [id, value] : { std::pair { "follow", 1.0f }, { "glide", 80.0f }, { "key", 9.0f }, { "scale", 3.0f }, { "harmony", 1.0f } })
                setReal (p, id, value);

            // Looks at the first character: an empty version gives no attribute at all, which is
            // not the same as an attribute with an empty value.
            const auto attribute = juce::String (*version != 0 ? "stateVersion=\"" : "") + version + (*version != 0 ? "\"" : "");
            const auto block = blockFromXml (storesFollow ? stateXml ("PARAMETERS", attribute, withFollow)
                                                          : stateXml ("PARAMETERS", attribute, storedValues));
            p.setStateInformation (block.getData(), (int) block.getSize());

            // Two conditions must hold. Version 4 without stored following values ends at the
            // defaults (glide 30), not at the instance's 80, and version 3 with glide 120 stored
            // ends at 30 as well. The conversion to juce::String is needed because comparing two
            // char pointers would compare addresses.
            const bool keeps = juce::String (version) == "4" && storesFollow;
            EXPECT_EQ (real (p, "follow"), keeps ? 1.0f : 0.0f) << version << storesFollow;
            EXPECT_EQ (real (p, "glide"), keeps ? 120.0f : 30.0f);
            EXPECT_EQ (real (p, "key"), keeps ? 4.0f : 0.0f);
            EXPECT_EQ (real (p, "scale"), keeps ? 2.0f : 0.0f);
            EXPECT_EQ (real (p, "harmony"), keeps ? 7.0f : 0.0f);
            // Shows that the block was accepted, so the values above come from a load and not from
            // a refusal.
            EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);
            EXPECT_EQ ((int) p.apvts.state.getProperty ("stateVersion"), 4);
        }
}

TEST (VocoderState, VersionTwoAndLaterKeepEveryStoredValue)
{
    // Versions 2 and 3 lie below the current one, and 7 above it, as a later program might write.
    for (const auto* version : { "2", "3", "7" })
    {
        KivophonProcessor p;
        const auto block = blockFromXml (stateXml ("PARAMETERS", juce::String ("stateVersion=\"") + version + "\"", storedValues));
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (real (p, "carrier"), 2.0f) << version;
        EXPECT_EQ (real (p, "unison"), 1.0f);
        EXPECT_EQ (real (p, "bands"), 2.0f);
        EXPECT_EQ (real (p, "carrierSolo"), 1.0f);
        EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);
        // A load raises 2 and 3 to 4 but leaves 7 as it is, so a newer state is not marked as
        // older than it was.
        const int expectedVersion = juce::String (version).getIntValue() <= 3 ? 4 : juce::String (version).getIntValue();
        EXPECT_EQ ((int) p.apvts.state.getProperty ("stateVersion"), expectedVersion);
        EXPECT_EQ (p.presets.currentName(), "");
        EXPECT_FALSE (p.apvts.state.hasProperty ("presetName"));
    }

    // A state naming its preset shows that name and saves it again, beside the version it had.
    KivophonProcessor p;
    const auto block = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\" presetName=\"Whisper\"", storedValues));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.presets.currentName(), "Whisper");
    EXPECT_EQ (real (p, "carrier"), 2.0f);
    EXPECT_EQ ((int) p.apvts.state.getProperty ("stateVersion"), 4);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (save (p).getData(), (int) save (p).getSize());
    EXPECT_EQ (saved->getStringAttribute ("presetName"), "Whisper");
}

// Another letter case in the root tag still loads. Another tag refuses the block as a whole, so
// the second instance keeps its default level 0 and mix 1 instead of the stored -6 and 0.4.
TEST (VocoderState, RootTagIsComparedIgnoringCase)
{
    KivophonProcessor p;
    auto block = blockFromXml (stateXml ("parameters", "stateVersion=\"3\"", storedValues));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);

    KivophonProcessor q;
    block = blockFromXml (stateXml ("KIVOHALL", "stateVersion=\"3\"", storedValues));
    q.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (q, "level"), 0.0f);
    EXPECT_FLOAT_EQ (real (q, "mix"), 1.0f);
}

// Compares texts and not values, since showing a value rounds it. The value read back may differ
// from the first, but it must show the same text, or a value would drift each time its field is
// confirmed unchanged.
TEST (VocoderState, EveryShownTextReadsBackAsItsValue)
{
    KivophonProcessor p;
    for (auto* prm : p.getParameters())
        for (const float v : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
        {
            const auto text = prm->getText (v, 1024);
            EXPECT_EQ (prm->getText (prm->getValueForText (text), 1024), text) << prm->getName (100) << " " << v;
        }
}

TEST (VocoderState, ValuesThatAreNotFiniteKeepThePresentValue)
{
    KivophonProcessor p;
    // These three differ from their defaults 0, 1 and 0, so keeping a value and resetting it give
    // different results.
    setReal (p, "level", 3.0f);
    setReal (p, "mix", 0.5f);
    setReal (p, "formant", 2.0f);
    // An exponent of ten digits or more overflowed the framework's number reader (state fuzzing).
    const auto block = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\"",
                                               { { "level", "nan" }, { "mix", "inf" }, { "width", "0.25" },
                                                 { "formant", "-1.7e99999952316284" } }));
    // A bad number affects just its own parameter: width still takes 0.25 from the same block.
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (p, "level"), 3.0f);
    EXPECT_FLOAT_EQ (real (p, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (real (p, "width"), 0.25f);
    EXPECT_FLOAT_EQ (real (p, "formant"), 2.0f);

    // A whole number of ten digits overflowed the framework's whole-number reader: the editor width
    // is dropped as if never saved, and the rest restores.
    const auto wide = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\" uiWidth=\"-2147483648\"",
                                              { { "width", "0.5" } }));
    // The same instance is used again, so width has to move from 0.25 to 0.5 for the last check to
    // hold.
    p.setStateInformation (wide.getData(), (int) wide.getSize());
    EXPECT_FALSE (p.apvts.state.hasProperty ("uiWidth"));
    EXPECT_FLOAT_EQ (real (p, "width"), 0.5f);
}

TEST (VocoderState, DamagedBlocksChangeNothing)
{
    KivophonProcessor p;
    // Level and editor width are set to values that neither the defaults nor the good block
    // contain, so both a partial load and a reset would change the saved bytes.
    setReal (p, "level", 3.0f);
    p.apvts.state.setProperty ("uiWidth", 1000, nullptr);
    const auto before = save (p);

    const auto good = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\"", storedValues));
    // Each damaged copy starts from a block that would load and changes one field, so a refusal
    // can be traced to that field.
    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 'X';
    auto zeroLength = good;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = good;
    // Four 0xff bytes read as a signed number give -1, which must not turn into a huge size.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);
    const auto notXml = blockFromXml ("this is not xml <<<");
    // The header alone: marker and length are intact, but no byte of text follows.
    juce::MemoryBlock eightBytes (good.getData(), 8);

    // One instance takes the blocks in turn and is compared with the same snapshot, so damage done
    // by an earlier block would also show later.
    for (const juce::MemoryBlock* block : std::initializer_list<const juce::MemoryBlock*> { &badMagic, &zeroLength, &negativeLength, &notXml, &eightBytes })
    {
        p.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_EQ (save (p), before);
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (save (p), before);
}

// Found by the state fuzzing. Written twice, an attribute left the framework's tree with two ids on
// one element: it restored "carrierSolo" from the value and was saved as "formant", so a session
// saved after loading such a block came back with other values.
TEST (VocoderState, WhatIsWrittenTwiceRestoresOneValueAndSavesAsRestored)
{
    KivophonProcessor p;
    // The later one wins in both cases: the second id makes the value 3 belong to "formant", and
    // the second "level" gives -12. With 3 going to "carrierSolo" instead, that switch would no
    // longer be 0.
    const auto block = blockFromXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"3\">"
                                     "<PARAM id=\"carrierSolo\" id=\"formant\" value=\"3.0\"/>"
                                     "<PARAM id=\"level\" value=\"-6\"/><PARAM id=\"level\" value=\"-12\"/></PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (p, "formant"), 3.0f);
    EXPECT_FLOAT_EQ (real (p, "carrierSolo"), 0.0f);
    EXPECT_FLOAT_EQ (real (p, "level"), -12.0f);

    // The restored state is saved, loaded and saved again. Equal bytes show that nothing shifts on
    // the second pass.
    const auto saved = save (p);
    KivophonProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (save (q), saved);
    for (const auto* id : { "formant", "carrierSolo", "level" })
        EXPECT_FLOAT_EQ (real (q, id), real (p, id)) << id;
}

// Found by the state fuzzing: the framework's parser steps over a multi-byte character by its first
// byte, so a damaged one just before the end made it read beyond the block. Such text is refused.
TEST (VocoderState, TextThatIsNotUtf8ChangesNothing)
{
    KivophonProcessor p;
    setReal (p, "level", 3.0f);
    const auto before = save (p);
    // The text is cut as a std::string, whose positions count bytes, so a character can be damaged
    // in its middle. The note attribute is just room for the damaged bytes.
    const auto text = stateXml ("PARAMETERS", "stateVersion=\"3\" note=\"@@@@\"", storedValues).toStdString();
    // In the list below, the literal is split after the 0xf0 escape because the letters a and b
    // are hex digits too and would be taken into the escape.
    const auto note = text.find ("@@@@");
    // A last byte that starts no character (the parser takes it for the first of four); the first of
    // four bytes without its followers (the parser takes the next ones in their place); a lone follower.
    for (const auto& damaged : { text.substr (0, text.size() - 20) + "\xff", text.substr (0, note) + "\xf0" "ab" + text.substr (note + 4),
                                 text.substr (0, note) + "\x80\x80" + text.substr (note + 4) })
    {
        const auto block = blockFromBytes (damaged);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (save (p), before);
    }
}

// The framework's XML parser loops forever on a processing instruction inside an element followed by
// text (found by the state fuzzing), and parses nesting by recursion, so that a state of 100,000
// nested elements (600 kB) overflowed the stack. Both are refused; a quoted '>' or "/>" ends no tag.
TEST (VocoderState, HangingOrDeepXmlIsRefusedAndQuotedBracketsAreNoTagEnds)
{
    KivophonProcessor p;
    setReal (p, "level", 3.0f);
    const auto before = save (p);
    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS stateVersion=\"3\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    // A level of -6 behind the nesting would replace the 3 set above if the text were parsed after
    // all.
    deep += "<PARAM id=\"level\" value=\"-6\"/></PARAMETERS>";
    const auto xml = stateXml ("PARAMETERS", "stateVersion=\"3\"", storedValues);
    const auto level = juce::String ("<PARAM id=\"level\"");
    // The instruction inside the root; the same behind a declaration with an open quote (the parser
    // ends a declaration at its first "?>"); the same inside a tag, after a malformed attribute.
    const auto hanging = xml.replace (level, "<?pi x?>text" + level);
    // Leaves a quote open inside the declaration. A check that skips quoted text there would run
    // past the declaration's end and miss the instruction further on.
    const auto behindDeclaration = hanging.replace ("encoding=\"UTF-8\"?>", "a=\"?>");
    const auto insideTag = xml.replace (level, "<PARAM b\"<?pi x?>text\" id=\"level\"");
    for (const auto& block : { blockFromBytes (deep), blockFromXml (hanging), blockFromXml (behindDeclaration),
                               blockFromXml (insideTag) })
    {
        // A text that got through to the parser could block or crash the whole test program here
        // instead of failing one check.
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (save (p), before);
    }

    // The opposite case, which must load: closing brackets inside double quotes, and a double
    // quote inside single quotes. A check that refuses too much fails here.
    const auto block = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\" note=\"a/>b>c\" other='\">'", storedValues));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);
}

TEST (VocoderState, ALengthBeyondTheBlockIsCutAtItsEnd)
{
    // The stored length may exceed what the host hands back; the text is read up to the block's end.
    KivophonProcessor p;
    auto block = blockFromXml (stateXml ("PARAMETERS", "stateVersion=\"3\"", storedValues));
    const auto realLength = juce::ByteOrder::littleEndianInt (static_cast<char*> (block.getData()) + 4);
    // The length is stored little-endian, so the bytes are swapped on a big-endian machine before
    // they are copied back, matching the read above.
    const auto longer = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (realLength + 1000));
    std::memcpy (static_cast<char*> (block.getData()) + 4, &longer, 4);
    // The size handed over is one byte short as well. In the saved layout that byte is the zero
    // after the text, so the reader has to stop by size and cannot count on finding a zero.
    p.setStateInformation (block.getData(), (int) block.getSize() - 1);
    EXPECT_FLOAT_EQ (real (p, "level"), -6.0f);
}
