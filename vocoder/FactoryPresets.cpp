/*
 * Holds the presets as a compact constant table and converts it into the shared preset type. On
 * the first call of factoryPresets, toPreset turns each row into a name, a description and a list
 * of parameter ids with float values, with bandsIndex translating band counts on the way. Later
 * calls return the same list.
 */
#include "FactoryPresets.h"

#include "Params.h"

#include <algorithm>
#include <iterator>

namespace Params
{
namespace
{
// The numbers themselves are written into the presets as the "carrier" value, so renumbering them
// would change the sound of the rows that use them.
enum Carrier
{
    saw = 0,
    superSaw = 1,
    square = 2
};

// One row of the table, in the parameters' own units; "bands" is the band count, not its index.
struct Row
{
    // Rows are filled by position, so the order of these fields has to match the columns of the
    // table. Inserting a field in the middle shifts the values after it.
    const char* name;
    const char* description;
    Carrier carrier;
    bool unison;
    // Written to the preset even when unison is off; the rows without unison all give 3.
    int voices;
    float pwm;
    int bands;
    float clarity, formant, mix, width, level;
    // Following the voice (off unless a row says otherwise): glide (ms), key (0 is C), scale and harmony
    // as indices of Params::scaleNames and Params::harmonyNames.
    bool follow = false;
    // A row that stops after its level takes these defaults, follow included. "Octave Robot" ends
    // in true, 0.0f, 0, 1, 2: following on, no glide, key C, scale index 1 and harmony index 2.
    float glide = 30.0f;
    int key = 0, scale = 0, harmony = 0;
};

// "sustain" and "carrierSolo" are performance switches, not part of a sound: every preset turns them
// off, so that loading one never leaves a held pedal or a silenced voice behind.
constexpr Row rows[] {
    // name, description; carrier, unison, voices, pwm, bands, clarity, formant (st), mix, width, level (dB)
    { "Classic Robot",   "The plain machine voice: one saw, sixteen bands, narrow and direct.",    saw,      false, 3, 0.50f, 16, 0.45f,  0.0f, 1.0f, 0.30f,  -2.9f },
    { "Choir Pad",       "A wide choir of detuned saws behind every word, thirty-two bands.",      superSaw,  true, 5, 0.50f, 32, 0.40f,  0.0f, 1.0f, 0.85f,  -3.4f },
    { "Whisper",         "Breath and consonants over a soft carrier: clarity fully open.",         saw,      false, 3, 0.50f, 32, 1.00f,  2.0f, 1.0f, 0.60f,  -2.4f },
    { "Talking Bass",    "A square bass that speaks, formants lowered, twelve bands, mono.",       square,   false, 3, 0.50f, 12, 0.25f, -5.0f, 1.0f, 0.10f,  -1.8f },
    { "Bright Lead",     "A cutting two-voice saw lead, formants raised, crisp consonants.",       saw,       true, 2, 0.50f, 20, 0.80f,  2.5f, 1.0f, 0.50f,  -3.0f },
    { "Wide Strings",    "Seven-voice super saw unison across the whole stereo field, mellow.",    superSaw,  true, 7, 0.50f, 20, 0.30f, -1.0f, 1.0f, 1.00f,  -2.4f },
    { "Telephone",       "A narrow, boxy voice from four bands, dead centre.",                     square,   false, 3, 0.30f,  4, 0.15f,  0.0f, 1.0f, 0.00f,  -0.4f },
    { "Formant Up",      "Small and bright: formants a fifth up, every word still clear.",         saw,      false, 3, 0.50f, 32, 0.60f,  7.0f, 1.0f, 0.60f,  -1.8f },
    { "Formant Down",    "Large and dark: formants a fifth down, a giant's throat.",               saw,      false, 3, 0.50f, 32, 0.50f, -7.0f, 1.0f, 0.60f,  -3.7f },
    { "Retro 8-Band",    "The early hardware sound: eight bands over a square wave.",              square,   false, 3, 0.50f,  8, 0.35f,  0.0f, 1.0f, 0.40f,  -0.5f },
    { "Vocal Double",    "Half dry, half vocoded: doubles a sung line with its own harmony.",      saw,       true, 3, 0.50f, 32, 0.60f,  0.0f, 0.5f, 0.70f,  -0.4f },
    { "Hollow Pulse",    "A thin pulse carrier with lifted formants: nasal and hollow.",           square,   false, 3, 0.15f, 16, 0.50f,  3.0f, 1.0f, 0.50f,   0.4f },
    { "Dark Cathedral",  "A deep, wide super saw choir with lowered formants and little air.",     superSaw,  true, 6, 0.50f, 32, 0.20f, -4.0f, 1.0f, 0.90f,  -3.8f },
    { "Tiny Chorus",     "A choir of small voices, formants an octave up, four-voice unison.",     saw,       true, 4, 0.50f, 32, 0.70f, 12.0f, 1.0f, 0.80f,   0.9f },
    { "Glass Voice",     "A narrow pulse near its edge with bright formants: glassy and airy.",    square,   false, 3, 0.85f, 20, 0.90f,  5.0f, 1.0f, 0.60f,  -0.8f },
    { "Narrator",        "A centred, intelligible mono voice for spoken lines.",                   saw,      false, 3, 0.50f, 20, 0.60f,  0.0f, 1.0f, 0.00f,  -1.3f },
    { "Square Choir",    "Hollow square-wave voices in unison, moderately wide.",                  square,    true, 4, 0.50f, 32, 0.45f, -2.0f, 1.0f, 0.75f,  -0.6f },
    { "Lo-Fi Speaker",   "A small, band-limited saw with few bands and no air.",                   saw,      false, 3, 0.50f,  8, 0.05f,  3.0f, 1.0f, 0.20f,  -1.4f },
    // These follow the voice's pitch, so they need no notes; keys played still take over.
    { "Robot Speaker",   "The robot voice on your own melody: no notes needed, a short glide.",    saw,      false, 3, 0.50f, 20, 0.55f,  0.0f, 1.0f, 0.30f,   0.4f, true, 20.0f, 0, 0, 0 },
    { "Auto Choir C",    "Sing in C major and a triad of super saws follows, snapped to the key.", superSaw,  true, 7, 0.50f, 32, 0.45f,  0.0f, 1.0f, 0.85f,  -3.0f, true, 40.0f, 0, 2, 7 },
    { "Octave Robot",    "A hard-tuned square with an octave below: a robot bass under the voice.", square,  false, 3, 0.50f, 16, 0.40f, -2.0f, 1.0f, 0.40f,   3.9f, true, 0.0f, 0, 1, 2 },
    { "Power Fifths",    "The voice doubled a fifth up on wide unison saws, gliding gently.",      saw,       true, 4, 0.50f, 32, 0.60f,  0.0f, 1.0f, 0.70f,  -3.2f, true, 60.0f, 0, 0, 3 },
};

// Turns a band count into its position in bandCounts, so the table stays readable while the preset
// stores the index; the third entry gives 2.
int bandsIndex (int count)
{
    const auto found = std::find (bandCounts.begin(), bandCounts.end(), count);
    // Each count used in the table has to be listed in bandCounts. An unlisted one stops here in
    // debug builds; where the assertion is compiled out, the result is the size of the list, one
    // past its last index.
    jassert (found != bandCounts.end());
    return (int) std::distance (bandCounts.begin(), found);
}

// Values stay in the parameters' own units and are not normalised. "Choir Pad" becomes carrier 1,
// unison 1, voices 5 and formant 0, while its 32 bands become an index. The ids are plain strings
// that have to match the parameters' ids, and a field added to Row reaches no preset until it is
// listed here.
kivo::FactoryPreset toPreset (const Row& row)
{
    return { row.name,
             row.description,
             { { "carrier", (float) row.carrier },
               { "unison", row.unison ? 1.0f : 0.0f },
               { "voices", (float) row.voices },
               { "pwm", row.pwm },
               { "bands", (float) bandsIndex (row.bands) },
               { "clarity", row.clarity },
               { "formant", row.formant },
               { "mix", row.mix },
               { "width", row.width },
               { "level", row.level },
               { "sustain", 0.0f },
               { "carrierSolo", 0.0f },
               { "follow", row.follow ? 1.0f : 0.0f },
               { "glide", row.glide },
               { "key", (float) row.key },
               { "scale", (float) row.scale },
               { "harmony", (float) row.harmony } } };
}
} // namespace

const std::vector<kivo::FactoryPreset>& factoryPresets()
{
    // Built once by the first caller, which pays for the allocations; the language makes this
    // initialisation thread-safe. The returned reference stays valid until the statics are
    // destroyed at exit.
    static const auto list = []
    {
        std::vector<kivo::FactoryPreset> presets;
        // The list keeps the order of the table, so moving a row changes the index of the presets
        // around it.
        for (const auto& row : rows)
            presets.push_back (toPreset (row));
        return presets;
    }();
    return list;
}
} // namespace Params
