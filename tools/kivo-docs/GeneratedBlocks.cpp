/*
 * Generates Markdown for the docs from live plug-in processors. make() splits a name into plug-in
 * and part, looks the plug-in up and hands it to one of the three table functions, which create
 * the processors they need and format through header() and row(). An unknown name, mismatched
 * notes or a preset that will not apply throws DocsError, so a caller never gets half a table.
 */
#include "GeneratedBlocks.h"

#include "DocsError.h"
#include "RenderOptions.h"

#include <algorithm>

namespace kivo::docs
{
namespace
{
// The longest name or value text requested from a parameter.
constexpr int textLength = 64;

// A bare '|' would end the cell and a line break would end the row.
juce::String cell (juce::String text) { return text.replace ("|", "\\|").replace ("\n", " "); }

juce::String row (const juce::StringArray& cells)
{
    juce::String line ("|");
    for (const auto& c : cells)
        line << " " << cell (c) << " |";
    return line + "\n";
}

// Adds the rule line that makes Markdown read the rows as a table: two titles are followed by
// "|---|---|".
juce::String header (const juce::StringArray& titles)
{
    juce::StringArray rule;
    for (int i = 0; i < titles.size(); ++i)
        rule.add ("---");
    return row (titles) + "|" + rule.joinIntoString ("|") + "|\n";
}

// Keeps the processor's order and skips parameters of other types. The pointers belong to the
// processor, which must outlive the result.
std::vector<juce::RangedAudioParameter*> parametersOf (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

// A choice lists all its options and a switch both its states. Anything else shows the texts at 0
// and 1, the ends of JUCE's normalised range.
juce::String rangeText (juce::RangedAudioParameter& param)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        return choice->choices.joinIntoString (", ");
    if (dynamic_cast<juce::AudioParameterBool*> (&param) != nullptr)
        return param.getText (0.0f, textLength) + ", " + param.getText (1.0f, textLength);
    return param.getText (0.0f, textLength) + " to " + param.getText (1.0f, textLength);
}
} // namespace

// Checks both directions: a note without a parameter throws, and so does a parameter without a
// note. The table follows the processor's parameter order, not that of the notes.
juce::String controlTable (juce::AudioProcessor& processor, const ControlNotes& notes)
{
    const auto params = parametersOf (processor);
    for (const auto& note : notes.all())
        if (std::none_of (params.begin(), params.end(), [&] (auto* p) { return p->getParameterID() == note.id; }))
            throw DocsError (notes.source() + ": '" + note.id + "' is no parameter of " + processor.getName());

    juce::String table = header ({ "Control", "Parameter (ID)", "Range", "Default", "What it does" });
    for (auto* param : params)
    {
        const auto* note = notes.find (param->getParameterID());
        if (note == nullptr)
            throw DocsError (notes.source() + ": parameter '" + param->getParameterID() + "' of "
                             + processor.getName() + " is not described");
        table << row ({ note->where,
                        param->getName (textLength) + " (`" + param->getParameterID() + "`)",
                        rangeText (*param),
                        param->getText (param->getDefaultValue(), textLength),
                        note->sound });
    }
    return table;
}

// Gives each preset a row, with columns only for parameters whose text differs from the default in
// at least one preset.
juce::String presetTable (const render::PluginEntry& entry)
{
    const auto names = entry.presetNames ? entry.presetNames() : juce::StringArray();
    if (names.isEmpty() || ! entry.applyPreset)
        return "This build has no presets: every control starts at its default.\n";

    // Index i means the same parameter in each list, which lets the code below compare presets
    // with defaults by position.
    const auto textsOf = [] (juce::AudioProcessor& processor)
    {
        juce::StringArray texts;
        for (auto* param : parametersOf (processor))
            texts.add (param->getCurrentValueAsText());
        return texts;
    };

    // Must live to the end of the function, because params points into it.
    const auto fresh = entry.create();
    const auto params = parametersOf (*fresh);
    const auto defaults = textsOf (*fresh);

    std::vector<juce::StringArray> rows;
    for (const auto& name : names)
    {
        // A new processor for each preset keeps the previous one's values from leaking into
        // controls this preset leaves alone.
        auto processor = entry.create();
        if (! entry.applyPreset (*processor, name))
            throw DocsError ("preset '" + name + "' of " + entry.name + " cannot be applied");
        rows.push_back (textsOf (*processor));
    }

    std::vector<int> shown;
    for (int i = 0; i < (int) params.size(); ++i)
        if (std::any_of (rows.begin(), rows.end(), [&] (const auto& texts) { return texts[i] != defaults[i]; }))
            shown.push_back (i);

    juce::StringArray titles { "Preset" };
    for (const auto i : shown)
        titles.add (params[(size_t) i]->getName (textLength));
    auto table = header (titles);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        juce::StringArray cells { names[(int) r] };
        for (const auto i : shown)
            cells.add (rows[r][i]);
        table << row (cells);
    }
    return table;
}

// Goes through the buses twice, first for their defaults and then, with all of them enabled, for
// their ports.
juce::String busTable (const render::PluginEntry& entry)
{
    const auto processor = entry.create();
    juce::StringArray enabledByDefault, channelSets;
    for (const auto isInput : { true, false })
        for (int b = 0; b < processor->getBusCount (isInput); ++b)
        {
            const auto* bus = processor->getBus (isInput, b);
            enabledByDefault.add (bus->isEnabledByDefault() ? "yes" : "no");
            channelSets.add (bus->getDefaultLayout().getDescription());
        }

    // A disabled bus has no channels, so its ports would be missing from the table and from the
    // numbering.
    processor->enableAllBuses();
    auto table = header ({ "Bus", "Direction", "Default channels", "On by default", "LV2 ports" });
    // Runs on from inputs to outputs, matching the order in which the first pass filled its lists.
    int busRow = 0;
    for (const auto isInput : { true, false })
    {
        // Restarts for each direction but counts across buses: after a stereo input, the next bus
        // begins at "Audio In 3".
        int port = 0;
        for (int b = 0; b < processor->getBusCount (isInput); ++b, ++busRow)
        {
            const auto* bus = processor->getBus (isInput, b);
            juce::StringArray ports;
            for (int ch = 0; ch < bus->getNumberOfChannels(); ++ch)
                ports.add ((isInput ? "Audio In " : "Audio Out ") + juce::String (++port));
            table << row ({ "\"" + bus->getName() + "\"", isInput ? "input" : "output", channelSets[busRow],
                            enabledByDefault[busRow], ports.joinIntoString (", ") });
        }
    }
    return table;
}

GeneratedBlocks::GeneratedBlocks (juce::File dir) : docsDir (std::move (dir)) {}

juce::String GeneratedBlocks::make (const juce::String& name) const
{
    // Tested before the split, which would take "kivo-render" for a plug-in.
    if (name == "kivo-render-usage")
        return "```text\n" + render::usageText().trimEnd() + "\n```\n";

    // Splitting at the last hyphen lets plug-in names contain hyphens: "a-b-controls" gives "a-b"
    // and "controls".
    const auto plugin = name.upToLastOccurrenceOf ("-", false, false);
    const auto part = name.fromLastOccurrenceOf ("-", false, false);
    if (const auto* entry = render::findPlugin (plugin))
    {
        if (part == "controls")
        {
            const auto processor = entry->create();
            return controlTable (*processor, ControlNotes::load (docsDir.getChildFile ("controls/" + plugin + ".txt")));
        }
        if (part == "presets")
            return presetTable (*entry);
        if (part == "buses")
            return busTable (*entry);
    }
    // Reached for an unknown plug-in as well as for an unknown part of a known one.
    throw DocsError ("no generated part named '" + name + "' (valid: <plugin>-controls, <plugin>-presets, "
                     "<plugin>-buses for " + render::pluginNames().joinIntoString (", ") + "; kivo-render-usage)");
}
} // namespace kivo::docs
