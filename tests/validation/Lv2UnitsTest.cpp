// The units LV2 hosts are told, read from the parameters' value texts, and what the built bundles
// describe: every unit in place and every choice's and switch's words as its scale points.
#include "plugin/lv2/Lv2Units.h"
#include "vocoder/KivophonProcessor.h"
#if KIVO_HAS_CHAIN
 #include "chain/KivohallProcessor.h"
#endif

#include <gtest/gtest.h>

#include <map>

namespace
{
// One row per plug-in. The target name also leads to the built bundle, and create gives each test
// a processor of its own to read the parameters from.
struct Plugin
{
    const char* target;
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
    std::map<juce::String, std::string> units; // the parameters with a unit; every other has none
};

std::vector<Plugin> plugins()
{
    // Shared by the two vocoder targets, which are the same processor class with different
    // identities.
    const std::map<juce::String, std::string> vocoder { { "formant", "units:semitone12TET" }, { "level", "units:db" }, { "glide", "units:ms" } };
    std::vector<Plugin> list {
        { "Kivophon", [] { return std::make_unique<KivophonProcessor> (kivo::kivophonIdentity); }, vocoder },
        { "KivophonFX", [] { return std::make_unique<KivophonProcessor> (kivo::kivophonFXIdentity); }, vocoder },
    };
#if KIVO_HAS_CHAIN
    // Percentages store 0..1 and show 0..100: LV2 has no unit that shows the stored value so.
    list.push_back ({ "Kivohall", [] { return std::make_unique<KivohallProcessor>(); },
                      { { "delayMs", "units:ms" }, { "tempo", "units:bpm" }, { "lowCut", "units:hz" }, { "highCut", "units:hz" },
                        { "decay", "units:s" }, { "output", "units:db" } } });
#endif
    return list;
}

// The statement of one parameter in a bundle's description.
juce::String statementOf (const juce::String& description, const juce::String& id)
{
    // The line breaks on both sides make the ID match as a whole line: "level" finds neither a
    // longer ID that begins with it nor a mention inside another statement.
    const auto start = description.indexOf ("\nplug:" + id + "\n");
    // Skips the leading line break and stops before the blank line that ends a statement. An
    // unknown ID gives an empty string, which the caller treats as a failure.
    return start < 0 ? juce::String() : description.substring (start + 1, description.indexOf (start + 1, "\n\n"));
}
} // namespace

TEST (Lv2Units, EachParameterGetsTheUnitItsValueTextShows)
{
    for (const auto& plugin : plugins())
    {
        const auto processor = plugin.create();
        for (auto* p : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (ranged, nullptr);
            const auto id = ranged->getParameterID();
            // count comes first because at throws for a missing key; an empty string stands for no
            // unit.
            const auto expected = plugin.units.count (id) > 0 ? plugin.units.at (id) : std::string();
            EXPECT_EQ (kivo::lv2::unitOf (*ranged), expected) << plugin.target << " " << id << " shows " << ranged->getCurrentValueAsText();
        }
    }
}

TEST (Lv2Units, AValueTextThatScalesOrMixesUnitsGivesNone)
{
    using namespace juce;
    // Builds a parameter that shows its value through the given text function and starts at the
    // bottom of its range. Parameters cannot be copied, so the object has to be returned directly
    // from one expression, which builds it in place in the table below.
    const auto withText = [] (std::function<String (float)> text, NormalisableRange<float> range = { 0.0f, 1.0f })
    {
        return AudioParameterFloat ({ "x", 1 }, "X", range, range.start,
                                    AudioParameterFloatAttributes().withStringFromValueFunction ([text] (float v, int) { return text (v); }));
    };
    // The unit must fit the stored value, not just the text. A stored 1000 shown as "1.00 kHz" is
    // still in hertz, but a stored 0.25 shown as "250 ms" gives no unit, because a host told
    // milliseconds would show 0.25 ms.
    const struct
    {
        const char* what;
        AudioParameterFloat parameter;
        const char* unit;
    } cases[] = {
        { "decibels", withText ([] (float v) { return String (v, 1) + " dB"; }, { -12.0f, 12.0f }), "units:db" },
        { "kilohertz of a value in hertz", withText ([] (float v) { return String (v / 1000.0f, 2) + " kHz"; }, { 20.0f, 20000.0f }), "units:hz" },
        { "'Off' at the bottom", withText ([] (float v) { return v < 30.0f ? String ("Off") : String (v, 0) + " Hz"; }, { 20.0f, 500.0f }), "units:hz" },
        { "percent of 0..1", withText ([] (float v) { return String (v * 100.0f, 0) + " %"; }), "" },
        { "milliseconds of a value in seconds", withText ([] (float v) { return String (v * 1000.0f, 0) + " ms"; }), "" },
        { "seconds then milliseconds", withText ([] (float v) { return v < 0.5f ? String (v * 1000.0f, 0) + " ms" : String (v, 2) + " s"; }), "" },
        { "a bare number", withText ([] (float v) { return String (v, 2); }), "" },
        { "a unit LV2 lacks", withText ([] (float v) { return String (v, 2) + " x"; }), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kivo::lv2::unitOf (c.parameter), c.unit) << c.what;
}

// The bundles as built: the units above, and each choice and switch with one scale point per step on
// its plain value, labelled with the step's value text ("4" .. "32" for the bands, the carriers' names).
TEST (Lv2Units, BuiltBundlesDescribeUnitsAndEveryChoice)
{
    for (const auto& plugin : plugins())
    {
        const auto ttl = juce::File (KIVO_BINARY_DIR).getChildFile ("plugin").getChildFile (juce::String (plugin.target) + "_artefacts/Release/LV2")
                             .getChildFile (juce::String (plugin.target) + ".lv2/dsp.ttl");
        // The skip leaves the whole test, not just this plug-in, at the first bundle that is
        // missing.
        if (! ttl.existsAsFile())
            GTEST_SKIP() << "no LV2 bundles in this build";
        const auto description = ttl.loadFileAsString();
        const auto processor = plugin.create();
        for (auto* p : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            const auto statement = statementOf (description, id);
            ASSERT_TRUE (statement.isNotEmpty()) << plugin.target << " " << id;
            const auto unit = kivo::lv2::unitOf (*ranged);
            // Checked in both directions: a unit that is missing fails, and so does one on a
            // parameter that should have none.
            EXPECT_EQ (statement.contains ("\tunits:unit "), ! unit.empty()) << statement;
            if (! unit.empty())
            {
                EXPECT_TRUE (statement.contains ("\tunits:unit " + juce::String (unit) + " ;\n")) << statement;
            }

            // Continuous parameters have no steps to list, so only their unit is checked.
            if (! ranged->isDiscrete() && ! ranged->isBoolean())
                continue;
            const int steps = ranged->getNumSteps();
            juce::StringArray points, expected;
            for (int k = 0; k < steps; ++k)
            {
                // Spreads the steps evenly over 0 to 1. With three choices, k = 1 gives 0.5, which
                // converts to the plain value 1; rounding removes what float division leaves over.
                const auto normalised = (float) k / (float) (steps - 1);
                expected.add (ranged->getText (normalised, 1024) + "=" + juce::String (juce::roundToInt (ranged->convertFrom0to1 (normalised))));
            }
            // Walks through the labels in file order, starting each search one character after the
            // last hit so that the same label is not found again.
            for (int at = statement.indexOf (1, "rdfs:label \""); at >= 0; at = statement.indexOf (at + 1, "rdfs:label \""))
            {
                // 12 is the length of the search text, including its opening quote, so the label
                // starts right behind it.
                const auto label = statement.substring (at + 12).upToFirstOccurrenceOf ("\"", false, false);
                // Takes the first value after this label, up to the space before the semicolon.
                const auto value = statement.substring (at).fromFirstOccurrenceOf ("rdf:value ", false, false).upToFirstOccurrenceOf (" ", false, false);
                // The parameter's own name is written as a label too and is not a scale point.
                if (label != ranged->getName (1024))
                    points.add (label + "=" + value);
            }
            // Compared as joined text, so a missing, extra or reordered step fails, and the
            // message shows both lists in full.
            EXPECT_EQ (points.joinIntoString ("|"), expected.joinIntoString ("|")) << plugin.target << " " << id;
        }
    }
}
