/*
 * Holds the preset tables and translates them to and from the parameter tree. The four built-ins
 * set ten sound values and switch the sections on, leaving the other parameters as they are; the
 * ten library presets give a value for all 21. Both leave here as pairs of parameter ID and float:
 * appliedValues makes them for a built-in, parameterValues for a library row. matchingPreset goes
 * the other way and compares the tree with the built-ins, so it needs no record of which one was
 * applied.
 */
#include "Presets.h"

#include <cmath>

namespace kivohall
{
namespace
{
// Fields that are not passed keep their Settings defaults, and appliedValues does not send those.
// The order differs from LibraryRow's: output comes before shimmer in both, but delayDiv sits
// between floats that would convert without an error if shifted.
Settings make (float comp, float drive, float air, float width, float delay, int delayDiv, float reverb,
               float decay, float output, float shimmer)
{
    Settings s;
    s.comp = comp;
    s.drive = drive;
    s.air = air;
    s.width = width;
    s.delay = delay;
    s.delayDiv = delayDiv;
    s.reverb = reverb;
    s.decay = decay;
    s.output = output;
    s.shimmer = shimmer;
    return s;
}

// The float fields a preset sets, with their parameter IDs; "delayDiv" is handled on its own.
struct FloatField
{
    // Pairs an ID with a pointer to member, so that one loop in matchingPreset can compare any
    // float field. An ID must also exist in the processor's layout, or no built-in can match.
    const char* id;
    float Settings::*field;
};

constexpr FloatField floatFields[] {
    { "comp", &Settings::comp },       { "drive", &Settings::drive },   { "air", &Settings::air },
    { "width", &Settings::width },     { "delay", &Settings::delay },   { "reverb", &Settings::reverb },
    { "decay", &Settings::decay },     { "output", &Settings::output }, { "shimmer", &Settings::shimmer },
};

// An absolute difference, used alike for 0 to 1 amounts, seconds and decibels. Against a comp of
// 0.55, 0.553 still matches and 0.56 does not. It leaves room for the rounding a value can pick up
// on its way through a normalised range.
constexpr float matchTolerance = 0.005f;

// These are written when a built-in is applied but not compared in matchingPreset, so a built-in
// still matches after one of its sections is switched off.
constexpr const char* sectionSwitches[] { "toneOn", "spaceOn", "echoOn", "verbOn" };

// Filled by position, Settings included. A field inserted in the middle of Settings would shift
// the values behind it in each row, so the rows have to change with it.
struct LibraryRow
{
    const char* name;
    const char* description;
    Settings settings;
};

// The built-in presets' character, for listings.
constexpr std::array<const char*, 4> builtInDescriptions {
    "The house sound: gentle compression, air, a dotted echo and a shimmering plate.",
    "Close and warm: a short room and a quiet echo, narrow.",
    "Big and wide: quarter-note echo, a long bright hall with shimmer.",
    "Darker and driven: little air, a dotted-quarter echo and a long room.",
};

// The library, field by field in Settings order: comp, drive, air, width, delay, delayDiv, reverb,
// decay, output, shimmer, delaySync, delayMs, tempo, lowCut, highCut, mix, unison, toneOn, spaceOn,
// echoOn, verbOn.
const LibraryRow libraryRows[] {
    { "Podcast Voice", "Dry, even speech: firm compression, a low cut, no echo or room.",
      { 0.65f, 0.10f, 0.55f, 0.20f, 0.00f, 1, 0.00f, 1.0f, 0.2f, 0.00f, true, 350.0f, 100.0f, 80.0f, 20000.0f, 1.0f, false, true, false, false, false } },
    { "Radio Voice", "Broadcast band: heavy compression and drive between 400 Hz and 3 kHz.",
      { 0.85f, 0.55f, 0.15f, 0.00f, 0.00f, 1, 0.00f, 1.0f, 1.1f, 0.00f, true, 350.0f, 100.0f, 400.0f, 3000.0f, 1.0f, false, true, false, false, false } },
    { "Intimate Ballad", "Soft and close: a warm short room and a faint quarter-note echo.",
      { 0.50f, 0.15f, 0.60f, 0.35f, 0.12f, 2, 0.28f, 2.2f, 0.7f, 0.05f, true, 350.0f, 100.0f, 60.0f, 20000.0f, 1.0f, false, true, true, true, true } },
    { "Arena", "A huge wide hall with a doubled voice, a quarter-note echo and shimmer.",
      { 0.55f, 0.35f, 0.70f, 0.90f, 0.35f, 2, 0.70f, 5.5f, -2.5f, 0.30f, true, 350.0f, 100.0f, 40.0f, 20000.0f, 1.0f, true, true, true, true, true } },
    { "Lo-Fi Tape", "Driven and band-limited, a wobbly free-time echo and a small room.",
      { 0.60f, 0.85f, 0.10f, 0.20f, 0.30f, 1, 0.15f, 1.0f, -1.6f, 0.00f, false, 180.0f, 100.0f, 250.0f, 4500.0f, 1.0f, false, true, true, true, true } },
    { "Slapback", "A single quick 110 ms repeat, rockabilly style, and almost no room.",
      { 0.60f, 0.35f, 0.55f, 0.40f, 0.35f, 1, 0.08f, 0.8f, -0.7f, 0.00f, false, 110.0f, 100.0f, 60.0f, 20000.0f, 1.0f, false, true, true, true, true } },
    { "Shimmer Wash", "An ambient cloud: long octave-up shimmer reverb and half-note echoes, very wide.",
      { 0.40f, 0.15f, 0.80f, 1.00f, 0.30f, 4, 0.85f, 6.0f, -0.5f, 0.80f, true, 350.0f, 100.0f, 80.0f, 20000.0f, 1.0f, false, true, true, true, true } },
    { "Tight Rap", "Upfront and punchy: hard compression, a short eighth echo, nearly dry.",
      { 0.85f, 0.40f, 0.70f, 0.30f, 0.08f, 0, 0.06f, 0.6f, 0.1f, 0.00f, true, 350.0f, 100.0f, 100.0f, 20000.0f, 1.0f, false, true, true, true, true } },
    { "Doubled Chorus", "A thickened, doubled voice spread wide, with a light room.",
      { 0.55f, 0.25f, 0.65f, 0.80f, 0.15f, 1, 0.25f, 2.0f, -2.6f, 0.10f, true, 350.0f, 100.0f, 60.0f, 20000.0f, 1.0f, true, true, true, true, true } },
    { "Dark Room", "A muffled voice in a dim, mid-sized room: highs cut at 6 kHz.",
      { 0.50f, 0.30f, 0.20f, 0.50f, 0.10f, 3, 0.45f, 1.8f, 0.2f, 0.00f, true, 350.0f, 100.0f, 40.0f, 6000.0f, 1.0f, false, true, true, true, true } },
};
} // namespace

// Index i describes presets()[i]; the two arrays are kept apart and must stay in the same order.
const std::array<const char*, 4>& presetDescriptions()
{
    return builtInDescriptions;
}

// Gives one pair for each of the processor's 21 parameters, so a library preset leaves nothing
// over from the sound before it. Values are in the parameters' own units, not normalised: a
// highCut of 6000 is 6000 Hz, and delayDiv travels as its index, where 3 is "1/4 dotted".
std::vector<std::pair<juce::String, float>> parameterValues (const Settings& s)
{
    const auto on = [] (bool b) { return b ? 1.0f : 0.0f; };
    return { { "comp", s.comp },           { "drive", s.drive },           { "air", s.air },
             { "width", s.width },         { "delay", s.delay },           { "delayDiv", (float) s.delayDiv },
             { "delaySync", on (s.delaySync) }, { "delayMs", s.delayMs },  { "tempo", s.tempo },
             { "reverb", s.reverb },       { "shimmer", s.shimmer },       { "lowCut", s.lowCut },
             { "highCut", s.highCut },     { "mix", s.mix },               { "unison", on (s.unison) },
             { "toneOn", on (s.toneOn) },  { "spaceOn", on (s.spaceOn) },  { "echoOn", on (s.echoOn) },
             { "verbOn", on (s.verbOn) },  { "decay", s.decay },           { "output", s.output } };
}

const std::vector<kivo::FactoryPreset>& factoryPresets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ makes this first initialisation safe when several threads arrive together.
    static const auto list = []
    {
        std::vector<kivo::FactoryPreset> presets;
        for (const auto& row : libraryRows)
            presets.push_back ({ row.name, row.description, parameterValues (row.settings) });
        return presets;
    }();
    return list;
}

// A built-in is known elsewhere by its position here, which applyPreset takes and matchingPreset
// returns, so reordering changes what a stored index means.
const std::array<Preset, 4>& presets()
{
    static const std::array<Preset, 4> list {
        Preset { "Signature", make (0.55f, 0.30f, 0.65f, 0.50f, 0.28f, 1, 0.35f, 2.8f, 0.0f, 0.25f) },
        Preset { "Intimate", make (0.60f, 0.20f, 0.50f, 0.25f, 0.10f, 1, 0.15f, 1.4f, 0.0f, 0.00f) },
        Preset { "Stadium", make (0.50f, 0.35f, 0.70f, 0.75f, 0.40f, 2, 0.60f, 4.5f, 0.0f, 0.45f) },
        Preset { "Dark Moody", make (0.50f, 0.45f, 0.30f, 0.50f, 0.30f, 3, 0.45f, 3.2f, 0.0f, 0.15f) },
    };
    return list;
}

std::vector<std::pair<juce::String, float>> appliedValues (int index)
{
    // An index outside 0 to 3 gives an empty list, so applyPreset then has no values to pass on.
    if (index < 0 || index >= (int) presets().size())
        return {};

    const auto& s = presets()[(size_t) index].settings;
    std::vector<std::pair<juce::String, float>> values {
        { "comp", s.comp },     { "drive", s.drive },   { "air", s.air },
        { "width", s.width },   { "delay", s.delay },   { "delayDiv", (float) s.delayDiv },
        { "reverb", s.reverb }, { "decay", s.decay },   { "output", s.output },
        { "shimmer", s.shimmer },
    };
    // A preset is heard only with its sections on: without these, what came before decided whether
    // its echo and hall were heard at all.
    for (const auto* section : sectionSwitches)
        values.emplace_back (section, 1.0f);
    return values;
}

void applyPreset (juce::AudioProcessorValueTreeState& tree, int index)
{
    kivo::applyValues (tree, appliedValues (index));
}

std::optional<int> matchingPreset (const juce::AudioProcessorValueTreeState& tree)
{
    // The tree returns null for an ID it does not know; the empty optional turns that into a
    // mismatch.
    const auto valueOf = [&tree] (const char* id) -> std::optional<float>
    {
        if (auto* raw = tree.getRawParameterValue (id))
            return raw->load();
        return std::nullopt;
    };

    for (int i = 0; i < (int) presets().size(); ++i)
    {
        const auto& s = presets()[(size_t) i].settings;
        bool matches = true;
        for (const auto& f : floatFields)
        {
            const auto value = valueOf (f.id);
            // Written as a negated "less than" so that a NaN, for which every such comparison is
            // false, counts as a mismatch.
            if (! value || ! (std::abs (*value - s.*(f.field)) < matchTolerance))
            {
                matches = false;
                break;
            }
        }

        const auto division = valueOf ("delayDiv");
        // Compared as whole indices, since neighbouring note lengths have no tolerance between
        // them. The first built-in that fits is returned, so an earlier one wins if two were ever
        // within tolerance of the same values.
        if (matches && division && (int) *division == s.delayDiv)
            return i;
    }
    return std::nullopt;
}
} // namespace kivohall
