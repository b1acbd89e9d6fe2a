#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace kivo
{
// Reads a parameter tree's state back from the framework's binary XML block, for
// `setStateInformation`. Returns nothing (the caller changes nothing) when the block is unusable (its
// text not well-formed UTF-8, nested deeper than a state nests, or holding comments, CDATA, a
// document type or processing instructions after the declaration included) or its root is not the
// tree's type, compared ignoring case.
// An attribute written twice keeps its last value, and of two elements with one id the last is kept.
// The returned tree keeps the tree's own type, so a later save writes the root as usual. A stored
// value that is not one finite number (text that is no number, or has more after it, or an exponent
// of ten digits or more) is replaced by the parameter's present value, so that no NaN or made-up
// value reaches the audio thread, and everyValueUsable (when given) tells whether any was; a root
// property holding a whole number of ten digits or more is dropped.
std::optional<juce::ValueTree> readSavedState (const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& tree,
                                               bool* everyValueUsable = nullptr);

// The tree starts each parameter's stored value from its normalised default without snapping it to
// the parameter's steps (350 on a skewed range comes back as 350.00003), and JUCE 8 then ignores the
// exact value as equal within rounding, so the inexact one would be played and saved. Called once
// when the tree is made, this stores every default exactly as declared.
void storeExactDefaults (juce::AudioProcessorValueTreeState& tree);
} // namespace kivo
