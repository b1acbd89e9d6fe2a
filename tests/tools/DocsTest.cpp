// kivo-docs: the generated parts of the guide are spliced into the pages and checked against the code.
#include "ControlNotes.h"
#include "DocsError.h"
#include "GeneratedBlocks.h"
#include "MarkedPage.h"

#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace kivo::docs;

const juce::String page = "# Title\n"
                          "Text before.\n"
                          "<!-- BEGIN GENERATED one: written by scripts/docs.sh -->\n"
                          "old line\n"
                          "<!-- END GENERATED one -->\n"
                          "Between, ![a picture](images/a.png) and [a page](other.md#section).\n"
                          "<!-- BEGIN GENERATED two -->\n"
                          "<!-- END GENERATED two -->\n"
                          "<img src=\"images/b.png\"> [web](https://example.org/x.md) [here](#top)\n"
                          "No newline at the end";

// Ends with a newline so that the end marker after it stays on a line of its own.
juce::String make (const juce::String& name) { return "made " + name + "\n| a | b |\n"; }

// Only DocsError is turned into text; another exception type leaves this helper and fails the
// test. When nothing is thrown, the returned "no error" matches none of the expected messages.
juce::String errorOf (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const DocsError& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST (MarkedPage, ReplacesOnlyTheGeneratedPartsAndReportsTheFirstDifference)
{
    const auto marked = MarkedPage::parse (page, "page.md");
    EXPECT_EQ (marked.partNames(), juce::StringArray ({ "one", "two" }));

    const auto text = marked.regenerated (make);
    // Part two has no old text to replace, so the expected page is built by inserting after its
    // begin marker.
    EXPECT_EQ (text, page.replace ("old line\n", "made one\n| a | b |\n")
                         .replace ("BEGIN GENERATED two -->\n", "BEGIN GENERATED two -->\nmade two\n| a | b |\n"));

    // One entry per outdated part. The line given is the first that differs: 4 for the old line, 8
    // for the empty part, where the end marker stands in place of the first generated line.
    const auto differences = marked.differences (make);
    ASSERT_EQ (differences.size(), 2);
    EXPECT_TRUE (differences[0].startsWith ("page.md:4: generated part 'one'")) << differences[0];
    EXPECT_TRUE (differences[0].contains ("'old line'")) << differences[0];
    EXPECT_TRUE (differences[1].startsWith ("page.md:8: generated part 'two'")) << differences[1];

    // Regenerating is stable: a page that is already current shows no differences and comes back
    // unchanged.
    const auto current = MarkedPage::parse (text, "page.md");
    EXPECT_TRUE (current.differences (make).isEmpty());
    EXPECT_EQ (current.regenerated (make), text);

    // Links come in page order, with the #section cut off. The web address and the link within the
    // page are left out, and the HTML image counts like a Markdown one.
    EXPECT_EQ (marked.localLinks(), juce::StringArray ({ "images/a.png", "other.md", "images/b.png" }));
}

TEST (MarkedPage, BrokenMarkersNameTheLine)
{
    struct Case { const char* text; const char* message; };
    // Each message is a prefix of the expected error. An unclosed part is reported at its begin
    // marker, the others at the marker that breaks the nesting.
    const Case cases[] = {
        { "a\n<!-- BEGIN GENERATED x -->\nb\n", "p.md:2: part 'x' is never closed" },
        { "a\n<!-- END GENERATED x -->\n", "p.md:2: end of part 'x' without its begin marker" },
        { "<!-- BEGIN GENERATED x -->\n<!-- BEGIN GENERATED y -->\n", "p.md:2: part 'y' begins inside part 'x'" },
        { "<!-- BEGIN GENERATED x -->\n<!-- END GENERATED y -->\n", "p.md:2: end of part 'y'" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (errorOf ([&] { MarkedPage::parse (c.text, "p.md"); }).startsWith (c.message)) << c.text;
}

TEST (ControlTable, TakesTheTextsFromTheParametersAndNeedsANoteForEach)
{
    KivophonProcessor processor (kivo::kivophonIdentity);
    // The comment line and the blank line must be skipped by the parser, or the notes would not be
    // accepted.
    juce::String notesText ("# comment\n\n");
    for (const auto* id : { "carrier", "unison", "voices", "pwm", "bands", "clarity", "formant", "mix", "width", "level",
                            "sustain", "carrierSolo", "follow", "glide", "key", "scale", "harmony" })
        notesText << id << " | " << id << " control | what " << id << " does\n";

    const auto table = juce::StringArray::fromLines (controlTable (processor, ControlNotes::parse (notesText, "n.txt")).trim());
    // 17 controls plus the header and separator rows, so the control at position n in the list
    // above, from 0, is at table[n + 2]: glide is 13 and lands at 15.
    ASSERT_EQ (table.size(), 19);
    EXPECT_EQ (table[0], "| Control | Parameter (ID) | Range | Default | What it does |");
    // Named values are listed in full, while numeric ranges give the lowest and highest value in
    // the parameter's own text, units and signs included.
    EXPECT_EQ (table[2], "| carrier control | Carrier (`carrier`) | Saw, Super Saw, Square | Saw | what carrier does |");
    EXPECT_EQ (table[4], "| voices control | Unison Voices (`voices`) | 2 to 7 | 3 | what voices does |");
    EXPECT_EQ (table[5], "| pwm control | PWM (`pwm`) | 5% to 95% | 50% | what pwm does |");
    EXPECT_EQ (table[8], "| formant control | Formant (`formant`) | -12.0 st to +12.0 st | 0.0 st | what formant does |");
    EXPECT_EQ (table[13], "| carrierSolo control | Carrier Solo (`carrierSolo`) | Off, On | Off | what carrierSolo does |");
    EXPECT_EQ (table[15], "| glide control | Glide (`glide`) | 0 ms to 250 ms | 30 ms | what glide does |");

    // Missing and unknown ids show up only when the notes are compared with the processor, and
    // those messages carry no line number. Malformed and repeated lines are caught while parsing,
    // which names the line.
    const auto missing = notesText.replace ("level | level control | what level does\n", "");
    EXPECT_EQ (errorOf ([&] { controlTable (processor, ControlNotes::parse (missing, "n.txt")); }),
               "n.txt: parameter 'level' of KIVOPHON is not described");
    EXPECT_EQ (errorOf ([&] { controlTable (processor, ControlNotes::parse (notesText + "loudness | x | y\n", "n.txt")); }),
               "n.txt: 'loudness' is no parameter of KIVOPHON");
    EXPECT_EQ (errorOf ([&] { ControlNotes::parse ("mix | MIX\n", "n.txt"); }),
               "n.txt:1: expected 'id | where | what it does', got 'mix | MIX'");
    EXPECT_EQ (errorOf ([&] { ControlNotes::parse ("mix | a | b\nmix | c | d\n", "n.txt"); }),
               "n.txt:2: 'mix' is described twice");
}

TEST (PresetTable, ShowsWhatEachPresetSetsAwayFromTheDefaults)
{
    const auto table = juce::StringArray::fromLines (presetTable (*kivo::render::findPlugin ("kivohall")).trim());
    // Header, separator and four presets, so the last two rows are the third and fourth presets.
    ASSERT_EQ (table.size(), 6);
    EXPECT_EQ (table[0], "| Preset | Comp | Drive | Air | Width | Delay | Delay Time | Reverb | Shimmer | Decay |");
    EXPECT_EQ (table[4], "| Stadium | 50 % | 35 % | 70 % | 75 % | 40 % | 1/4 | 60 % | 45 % | 4.5 s |");
    EXPECT_EQ (table[5], "| Dark Moody | 50 % | 45 % | 30 % | 50 % | 30 % | 1/4 dotted | 45 % | 15 % | 3.2 s |");

    // Only the factory is set, so there are no presets to list and a sentence takes the table's
    // place.
    kivo::render::PluginEntry withoutPresets;
    withoutPresets.create = [] { return std::make_unique<KivophonProcessor> (kivo::kivophonIdentity); };
    EXPECT_EQ (presetTable (withoutPresets), "This build has no presets: every control starts at its default.\n");
}
