#pragma once

#include "InputAudio.h"
#include "MidiInput.h"
#include "PendingFile.h"
#include "PluginRegistry.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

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
    // The value the text gives in the parameter's own units (a number; for percentages "60%" or
    // "60 %"; or a text the editor shows, such as "Off"), clamped to the range with a warning when a
    // sink is given. Throws RenderError as applyAssignment does.
    static double assignmentValue (juce::AudioProcessor&, const ParamAssignment&, const MessageSink* warning);
    static juce::String parameterListing (juce::AudioProcessor&);
    // One line per preset: its name, then its description; the editor's built-ins are marked.
    static juce::String presetListing (const PluginEntry&);

    // The editor view that --snapshot draws: opened before the render, it is advanced in step with
    // the last seconds of the input (options.uiSeconds) and captured at the end.
    struct EditorView
    {
        virtual ~EditorView() = default;
        virtual void advance (double seconds) = 0;
        virtual void capture (juce::OutputStream& png) = 0;
    };
    using EditorViewFactory = std::function<std::unique_ptr<EditorView> (juce::AudioProcessor&, const RenderOptions&)>;
    static EditorViewFactory& editorViewFactory();

private:
    MidiEvents collectMidi (double sampleRate, juce::int64 inputLength) const;
    void configureBuses (juce::AudioProcessor&, int fileChannels) const;
    // Reads, processes and writes block by block, so that memory does not grow with the input.
    void render (juce::AudioProcessor&, InputAudio&, double sampleRate, EditorView*);
    void saveState (juce::AudioProcessor&);
    void showProgress (double fraction);

    RenderOptions options;
    MessageSink output, warning;
    const PluginEntry* entry = nullptr;
    int lastProgress = -1;
    // The files the run writes, all put in place at its end or none.
    std::optional<PendingFile> outputFile, stateFile, snapshotFile;
};

juce::RangedAudioParameter* findParameter (juce::AudioProcessor&, const juce::String& id);
} // namespace kivo::render
