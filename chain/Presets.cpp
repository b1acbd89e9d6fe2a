#include "Presets.h"

#include <cmath>

namespace kivohall
{
namespace
{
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
    const char* id;
    float Settings::*field;
};

constexpr FloatField floatFields[] {
    { "comp", &Settings::comp },       { "drive", &Settings::drive },   { "air", &Settings::air },
    { "width", &Settings::width },     { "delay", &Settings::delay },   { "reverb", &Settings::reverb },
    { "decay", &Settings::decay },     { "output", &Settings::output }, { "shimmer", &Settings::shimmer },
};

constexpr float matchTolerance = 0.005f;
} // namespace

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

void applyPreset (juce::AudioProcessorValueTreeState& tree, int index)
{
    if (index < 0 || index >= (int) presets().size())
        return;

    const auto& s = presets()[(size_t) index].settings;
    const auto set = [&tree] (const char* id, float value)
    {
        if (auto* param = tree.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    };

    set ("comp", s.comp);
    set ("drive", s.drive);
    set ("air", s.air);
    set ("width", s.width);
    set ("delay", s.delay);
    set ("delayDiv", (float) s.delayDiv);
    set ("reverb", s.reverb);
    set ("decay", s.decay);
    set ("output", s.output);
    set ("shimmer", s.shimmer);
}

std::optional<int> matchingPreset (const juce::AudioProcessorValueTreeState& tree)
{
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
            if (! value || ! (std::abs (*value - s.*(f.field)) < matchTolerance))
            {
                matches = false;
                break;
            }
        }

        const auto division = valueOf ("delayDiv");
        if (matches && division && (int) *division == s.delayDiv)
            return i;
    }
    return std::nullopt;
}
} // namespace kivohall
