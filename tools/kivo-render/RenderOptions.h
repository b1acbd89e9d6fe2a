#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kivo::render
{
struct ParamAssignment
{
    juce::String id, value;
};

struct ParamChange
{
    double seconds = 0.0;
    ParamAssignment assignment;
};

struct RenderOptions
{
    juce::String plugin;
    juce::File in, out, midi, state, saveState, snapshot;
    std::vector<int> chord;
    std::vector<ParamAssignment> sets;
    std::vector<ParamChange> changes;
    juce::String preset;
    std::optional<double> rate, bpm;
    int block = 512;
    int bits = 32;
    juce::String outFormat = "WAV"; // WAV, AIFF or FLAC, from --out's extension
    bool outToStandardOutput = false; // --out -
    int uiWidth = 0; // 0: the editor's design width
    int uiScale = 1;
    double uiSeconds = 1.0; // how long the editor watches (the end of the input) before it is drawn
    bool listParams = false, listPresets = false, raw = false, quiet = false, help = false, version = false;

    bool hasInput() const { return in != juce::File(); }
};

// The host tempos --bpm takes: the range the echo follows (outside it the echo falls back to 120 BPM).
inline constexpr double minBpm = 30.0, maxBpm = 300.0;

// Reads text that is one finite number and nothing else (surrounding white space aside).
bool parseNumber (const juce::String& text, double& result);

// Throws RenderError with status 2 for anything malformed on the command line.
RenderOptions parseArguments (const juce::StringArray& args);
juce::String usageText();
} // namespace kivo::render
