/*
 * Translates typed text and step counts into values a parameter can take, in its own units. The
 * functions keep no state and change no parameter; callers such as ParameterControl apply the
 * result. stepFrom picks one of three rules: whole numbers for discrete parameters, a share of the
 * travel for skewed ranges, and otherwise a round step that unitStep derives from the parameter's
 * own texts. JUCE's getValue, getText and getValueForText work with proportions from 0 to 1, so
 * conversions through the range surround them.
 */
#include "ParameterValues.h"

#include <cmath>

namespace ParameterValues
{
namespace
{
bool isDiscrete (const juce::RangedAudioParameter& p)
{
    // The casts make these three types count as discrete whatever isDiscrete() reports for them.
    return dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr
           || dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr
           || dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr || p.isDiscrete();
}

bool hasDigit (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

// The nearest of 1, 2 and 5 times a power of ten, on a log scale.
double nice (double x)
{
    // x must be above zero for the logarithm; unitStep checks that. The limits are the geometric
    // means of neighbouring steps: 0.3 has decade 0.1 and m = 3, below the root of 10 (about
    // 3.16), so it gives 0.2.
    const auto decade = std::pow (10.0, std::floor (std::log10 (x)));
    const auto m = x / decade;
    return decade * (m < std::sqrt (2.0) ? 1.0 : m < std::sqrt (10.0) ? 2.0 : m < std::sqrt (50.0) ? 5.0 : 10.0);
}

// One unit of the number the value text shows, in the parameter's own units, read from the texts at
// a quarter and three quarters of the range.
double unitStep (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    const auto length = (double) (range.end - range.start);
    const auto v1 = range.convertFrom0to1 (0.25f), v2 = range.convertFrom0to1 (0.75f);
    const auto t1 = p.getText (0.25f, 64), t2 = p.getText (0.75f, 64);
    // A hundredth of the range serves when the texts show no usable number.
    auto step = length / 100.0;
    if (hasDigit (t1) && hasDigit (t2) && v2 > v1)
    {
        // Compares the change in the shown number with the change in value. A range of 0 to 1
        // shown as "25 %" and "75 %" gives 50 / 0.5 = 100 per unit, hence a step of 0.01, which is
        // 1 %.
        const auto perUnit = (t2.retainCharacters ("+-.0123456789").getDoubleValue()
                              - t1.retainCharacters ("+-.0123456789").getDoubleValue())
                             / (double) (v2 - v1);
        // Texts that stay the same or fall as the value rises keep the fallback step.
        if (std::isfinite (perUnit) && perUnit > 0.0)
            step = nice (1.0 / perUnit);
    }
    // A range of 20000 with a step of 1 goes through 10 to 100, which leaves 200 steps.
    while (length / step > 500.0)
        step *= 10.0;
    // A range of 1 with a step of 1 goes to 0.1, which leaves 10 steps.
    while (length / step < 10.0)
        step /= 10.0;
    // A step smaller than the interval could snap back to where it started.
    return juce::jmax (step, (double) range.interval);
}
} // namespace

float currentValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

std::optional<float> parse (const juce::RangedAudioParameter& p, const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return std::nullopt;

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
    {
        // A choice parameter's value is the index of its name; the second argument ignores case.
        const auto index = choice->choices.indexOf (text, true);
        return index >= 0 ? std::optional<float> ((float) index) : std::nullopt;
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
    {
        for (const auto* on : { "on", "yes", "true", "1" })
            if (text.equalsIgnoreCase (on))
                return 1.0f;
        for (const auto* off : { "off", "no", "false", "0" })
            if (text.equalsIgnoreCase (off))
                return 0.0f;
        return std::nullopt;
    }

    const auto normalised = juce::jlimit (0.0f, 1.0f, p.getValueForText (text));
    // NaN passes through jlimit unchanged and is caught here, while a number outside the range has
    // already become the nearer end.
    if (! std::isfinite (normalised))
        return std::nullopt;
    // JUCE's number parsing reads a plain word as 0, so a text without digits counts only if the
    // parameter shows the same word at that value.
    if (! hasDigit (text) && ! p.getText (normalised, 64).trim().equalsIgnoreCase (text))
        return std::nullopt;
    return p.getNormalisableRange().snapToLegalValue (p.convertFrom0to1 (normalised));
}

juce::String describe (const juce::RangedAudioParameter& p)
{
    return p.getName (64) + ": " + p.getCurrentValueAsText();
}

bool isStepped (const juce::RangedAudioParameter& p)
{
    return isDiscrete (p) || p.getNormalisableRange().interval > 0.0f;
}

float stepFrom (const juce::RangedAudioParameter& p, float value, int count, bool coarse)
{
    const auto& range = p.getNormalisableRange();
    const auto limit = [&range] (double v) { return range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, v)); };
    if (count == 0)
        return limit (value);

    if (isDiscrete (p))
    {
        const auto span = std::lround (range.end - range.start);
        // Eleven choices span 10, so a coarse step is 2. Three choices span 2, and 2 / 5 rounds to
        // 0, so the minimum of 1 keeps the key working.
        const auto n = coarse ? juce::jmax (1L, std::lround ((double) span / 5.0)) : 1L;
        return limit (std::round (value) + (double) (count * n));
    }

    if (range.skew != 1.0f)
    {
        // Moves by 1 % of the travel, or 10 % when coarse: from the middle, 0.5 becomes 0.51 or
        // 0.6. The proportion is limited before it is converted back.
        const auto proportion = range.convertTo0to1 (value) + (double) count * (coarse ? 0.1 : 0.01);
        auto next = limit (range.convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, proportion)));
        // Near the flat end of a skewed range one percent of travel may be less than the interval.
        if (next == limit (value) && range.interval > 0.0f)
            next = limit ((double) value + (double) count * range.interval);
        return next;
    }

    return limit ((double) value + (double) count * unitStep (p) * (coarse ? 10.0 : 1.0));
}
} // namespace ParameterValues
