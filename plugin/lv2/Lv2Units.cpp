#include "Lv2Units.h"

#include <cmath>

namespace kivo::lv2
{
namespace
{
// The units of the value texts, and the factor from the shown number to the stored value.
struct ShownUnit
{
    const char* suffix;
    const char* unit;
    double factor;
};
constexpr ShownUnit shownUnits[] = { { "dB", "units:db", 1.0 },     { "Hz", "units:hz", 1.0 },
                                     { "kHz", "units:hz", 1000.0 }, { "ms", "units:ms", 1.0 },
                                     { "s", "units:s", 1.0 },       { "BPM", "units:bpm", 1.0 },
                                     { "st", "units:semitone12TET", 1.0 } };
} // namespace

std::string unitOf (const juce::RangedAudioParameter& parameter)
{
    if (parameter.isDiscrete() || parameter.isBoolean())
        return {};

    std::string found;
    constexpr int samples = 40;
    for (int k = 0; k <= samples; ++k)
    {
        const auto normalised = (float) k / (float) samples;
        const auto text = parameter.getText (normalised, 1024).trim();
        const auto number = text.initialSectionContainingOnly ("+-0123456789.");
        if (! number.containsAnyOf ("0123456789"))
            continue; // a word such as "Off" at an end of the range
        const auto suffix = text.substring (number.length()).trim();

        const ShownUnit* shown = nullptr;
        for (const auto& candidate : shownUnits)
            if (suffix == candidate.suffix)
                shown = &candidate;
        if (shown == nullptr || (! found.empty() && found != shown->unit))
            return {};

        // The number shown must be the stored value in that unit, to the digits shown.
        const auto decimals = number.containsChar ('.') ? number.length() - 1 - number.indexOfChar ('.') : 0;
        const auto plain = (double) parameter.convertFrom0to1 (normalised);
        const auto tolerance = shown->factor * 0.5 * std::pow (10.0, -decimals) * 1.001 + 1.0e-6 * std::abs (plain);
        if (std::abs (number.getDoubleValue() * shown->factor - plain) > tolerance)
            return {};
        found = shown->unit;
    }
    return found;
}

std::string unitList (juce::AudioProcessor& processor)
{
    std::string list;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto unit = unitOf (*ranged); ! unit.empty())
                list += ranged->getParameterID().toStdString() + " " + unit + "\n";
    return list;
}
} // namespace kivo::lv2
