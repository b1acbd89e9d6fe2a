#pragma once

#include "ControlNotes.h"
#include "PluginRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivo::docs
{
// Markdown tables made from the processors themselves: names, ranges, defaults and value texts
// through each parameter's own functions, so the guide cannot drift from the code.

// One row per parameter, in the host's order: where (from the notes), host name and ID, range,
// default, and the notes' sentence. Throws DocsError when a parameter has no note or a note names
// no parameter.
juce::String controlTable (juce::AudioProcessor&, const ControlNotes&);

// One row per preset the renderer can apply, one column per parameter that some preset sets away
// from its default; a line saying there are none when the plug-in has no presets.
juce::String presetTable (const render::PluginEntry&);

// The buses as a host sees them, with the LV2 port names the framework's wrapper gives them (it
// numbers the audio ports of each direction across all buses, every bus enabled).
juce::String busTable (const render::PluginEntry&);

// The named parts the pages may hold: "<plugin>-controls" (notes in docsDir/controls/<plugin>.txt),
// "<plugin>-presets" and "<plugin>-buses" for every plug-in kivo-render hosts, and
// "kivo-render-usage".
class GeneratedBlocks
{
public:
    explicit GeneratedBlocks (juce::File docsDir);

    // Throws DocsError for an unknown name or faulty notes.
    juce::String make (const juce::String& name) const;

private:
    juce::File docsDir;
};
} // namespace kivo::docs
