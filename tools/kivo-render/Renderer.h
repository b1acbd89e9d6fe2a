#pragma once

#include "InputAudio.h"
#include "PluginRegistry.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kivo::render
{
// Runs one kivo-render job. Errors are thrown as RenderError; warnings and the progress bar go to
// the warning sink, listings and results to the output sink.
class Renderer
{
public:
    Renderer (RenderOptions options, MessageSink output, MessageSink warning);

    void run();

    // Sets a parameter from text in its own units. Values outside the range are clamped with a
    // warning; malformed text and unknown ids throw.
    static void applyAssignment (juce::AudioProcessor&, const ParamAssignment&, const MessageSink& warning);
    static juce::String parameterListing (juce::AudioProcessor&);
    // One line per preset: its name, then its description; the editor's built-ins are marked.
    static juce::String presetListing (const PluginEntry&);

    // The editor view that --snapshot draws: opened before the render, it is advanced in step with
    // the last seconds of the input (options.uiSeconds) and captured at the end.
    struct EditorView
    {
        virtual ~EditorView() = default;
        virtual void advance (double seconds) = 0;
        virtual void capture() = 0;
    };
    using EditorViewFactory = std::function<std::unique_ptr<EditorView> (juce::AudioProcessor&, const RenderOptions&)>;
    static EditorViewFactory& editorViewFactory();

private:
    juce::MidiBuffer collectMidi (double sampleRate, juce::int64 inputLength) const;
    void configureBuses (juce::AudioProcessor&, int fileChannels) const;
    // Reads, processes and writes block by block, so that memory does not grow with the input.
    void render (juce::AudioProcessor&, InputAudio&, double sampleRate, EditorView*);
    void saveState (juce::AudioProcessor&) const;
    void showProgress (double fraction);

    RenderOptions options;
    MessageSink output, warning;
    const PluginEntry* entry = nullptr;
    int lastProgress = -1;
};

juce::RangedAudioParameter* findParameter (juce::AudioProcessor&, const juce::String& id);
} // namespace kivo::render
