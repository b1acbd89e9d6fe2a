#pragma once

#include "Renderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kivo::render
{
// The processor's editor, open off screen at the requested width (its design width by default, the
// height following its aspect) while the render runs, so that its meters follow the audio; then
// drawn at pixel scale 1 or 2 into options.snapshot.
class EditorSnapshot : public Renderer::EditorView
{
public:
    // Throws RenderError when the plug-in has no editor.
    EditorSnapshot (juce::AudioProcessor&, const RenderOptions&);
    ~EditorSnapshot() override;

    // Lets the editor's timers run for this much time, as if the audio played in real time.
    void advance (double seconds) override;

    // Writes the picture (via a temporary file beside the target). Throws RenderError on failure.
    void capture (juce::OutputStream& png) override;

private:
    const RenderOptions& options;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double pendingMs = 0.0;
};
} // namespace kivo::render
