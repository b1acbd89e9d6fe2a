/*
 * Opens a processor's editor without putting it on the desktop, keeps its timers going while audio
 * is rendered, and draws it as a PNG. The constructor throws unless it gets an editor, so advance
 * and capture use it untested.
 */
#include "Snapshot.h"

#include <juce_events/juce_events.h>

namespace kivo::render
{
EditorSnapshot::EditorSnapshot (juce::AudioProcessor& processor, const RenderOptions& opts)
    : options (opts)
{
    if (processor.hasEditor())
        editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        throw RenderError ("this plug-in has no editor");

    const auto designWidth = juce::jmax (1, editor->getWidth());
    const auto designHeight = juce::jmax (1, editor->getHeight());
    const auto width = options.uiWidth > 0 ? options.uiWidth : designWidth;
    // Keeps the aspect: an 800 by 600 editor asked for width 1000 gets height 750.
    const auto height = juce::jmax (1, juce::roundToInt ((double) width * designHeight / designWidth));
    if (width != editor->getWidth() || height != editor->getHeight())
        editor->setSize (width, height);
}

EditorSnapshot::~EditorSnapshot() = default;

void EditorSnapshot::advance (double seconds)
{
    pendingMs += seconds * 1000.0;
    // The dispatch loop takes whole milliseconds, so the fraction waits for the next call: 10.67
    // ms runs 10 and keeps 0.67.
    const auto whole = (int) pendingMs;
    if (whole <= 0)
        return;
    pendingMs -= whole;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (whole);
}

void EditorSnapshot::capture (juce::OutputStream& png)
{
    const auto scale = (float) juce::jmax (1, options.uiScale);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    if (! image.isValid())
        throw RenderError ("the editor could not be drawn");
    // A failed write is reported by the file the stream belongs to, with its cause.
    juce::PNGImageFormat format;
    format.writeImageToStream (image, png);
}
} // namespace kivo::render
